#pragma once

// The intro tour as the home controller's popup gate reads it: true while
// the tour starts or runs. The intro tour controller implements it and is
// registered under this type; while it is not, no tour shows.
class IntroTourInterface {
public:
    virtual ~IntroTourInterface() = default;

    virtual bool active() const = 0;
};
