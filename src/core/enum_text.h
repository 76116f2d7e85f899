#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

// Text forms of the client's enumerations, as they are logged ("VpnStatus.connected")
// and as they travel on the wire ("connected").
//
// VESK_ENUM(Name, "TextName", values...) declares `enum class Name` and its
// EnumTraits. The value names are cut from the stringified value list at
// compile time, so a value's text always comes from its own declaration. One
// trailing underscore is dropped from an identifier: that is how a value whose
// name is a C++ keyword or a Qt macro is spelled (`AuthMode::register_` reads
// "register"). The text name is given separately because the private
// enumerations log with a leading underscore ("_PeriodKey") that a C++
// identifier may not start with.
template <typename E>
struct EnumTraits;

// Compile-time helpers of VESK_ENUM.
struct EnumNames {
    static constexpr bool isIdentifierChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    static constexpr std::string_view trim(std::string_view text) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text;
    }

    // Splits "a, b, c_" into {"a", "b", "c"}. The preprocessor has already
    // folded whitespace, so only single spaces can surround a comma.
    template <std::size_t N>
    static constexpr std::array<std::string_view, N> split(std::string_view list) {
        std::array<std::string_view, N> names{};
        std::size_t pos = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t comma = std::min(list.find(',', pos), list.size());
            std::string_view name = trim(list.substr(pos, comma - pos));
            if (name.size() > 1 && name.back() == '_') name.remove_suffix(1);
            names[i] = name;
            pos = comma + 1;
        }
        return names;
    }

    // Rejects what the split cannot represent: an initializer ("a = 3"), and
    // two identifiers that would read the same ("auto" and "auto_").
    template <std::size_t N>
    static constexpr bool valid(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].empty() || (names[i].front() >= '0' && names[i].front() <= '9')) return false;
            if (!std::all_of(names[i].begin(), names[i].end(), isIdentifierChar)) return false;
            for (std::size_t j = 0; j < i; ++j)
                if (names[i] == names[j]) return false;
        }
        return true;
    }

    // Lets a value index its own name list directly.
    template <typename E, std::size_t N>
    static constexpr bool contiguous(const std::array<E, N>& values) {
        for (std::size_t i = 0; i < N; ++i)
            if (static_cast<std::size_t>(values[i]) != i) return false;
        return true;
    }
};

#define VESK_ENUM(Name, TextName, ...)                                                                     \
    enum class Name { __VA_ARGS__ };                                                                       \
    template <>                                                                                            \
    struct EnumTraits<Name> {                                                                              \
        static constexpr std::string_view kTypeName = TextName;                                            \
        static constexpr auto kValues = [] {                                                               \
            using enum Name;                                                                               \
            return std::array{__VA_ARGS__};                                                                \
        }();                                                                                               \
        static constexpr auto kNames = EnumNames::split<kValues.size()>(#__VA_ARGS__);                     \
        static_assert(!kTypeName.empty(), "enumeration needs a text name");                                \
        static_assert(EnumNames::valid(kNames), "enumeration values must be plain, distinct identifiers"); \
        static_assert(EnumNames::contiguous(kValues), "enumeration values must not have initializers");    \
    }

template <typename E>
concept TextEnum = std::is_enum_v<E> && requires {
    { EnumTraits<E>::kTypeName } -> std::convertible_to<std::string_view>;
    EnumTraits<E>::kValues;
    EnumTraits<E>::kNames;
};

template <typename E>
concept TextEnumWithUnknown = TextEnum<E> && requires {
    E::unknown;
};

// The values in declaration order.
template <TextEnum E>
constexpr const auto& enumValues() {
    return EnumTraits<E>::kValues;
}

// "connected". A value outside the declared ones (a cast from a stray number)
// reads as its number, so a log line still shows what arrived.
template <TextEnum E>
QString enumValueName(E value) {
    const auto& names = EnumTraits<E>::kNames;
    const auto index = static_cast<std::size_t>(value);
    if (index >= names.size()) return QString::number(static_cast<std::underlying_type_t<E>>(value));
    return QLatin1StringView(names[index].data(), qsizetype(names[index].size()));
}

// "VpnStatus.connected": the form every log line uses.
template <TextEnum E>
QString enumText(E value) {
    constexpr std::string_view type = EnumTraits<E>::kTypeName;
    QString text = QLatin1StringView(type.data(), qsizetype(type.size()));
    text += u'.';
    text += enumValueName(value);
    return text;
}

// Exact, case-sensitive match on the value name alone.
template <TextEnum E>
std::optional<E> enumFromName(QStringView text) {
    const auto& names = EnumTraits<E>::kNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1StringView(names[i].data(), qsizetype(names[i].size()))) return EnumTraits<E>::kValues[i];
    }
    return std::nullopt;
}

template <TextEnum E>
E enumFromNameOr(QStringView text, E fallback) {
    return enumFromName<E>(text).value_or(fallback);
}

// For the enumerations that carry an `unknown` value for what this client
// version does not know yet.
template <TextEnumWithUnknown E>
E enumFromNameOrUnknown(QStringView text) {
    return enumFromNameOr<E>(text, E::unknown);
}
