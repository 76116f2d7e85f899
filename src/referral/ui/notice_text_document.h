#pragma once

#include <QTextDocument>

// The one document type that reads a notice's HTML. It loads nothing: every
// resource the HTML names (images, linked style sheets, backgrounds, on the
// network, on disk or in the application's resources) answers none, and
// the parser runs no script and drops style and script elements.
class NoticeTextDocument : public QTextDocument {
    Q_OBJECT

public:
    // What an image of the HTML becomes.
    enum class Images { altText, nothing };

    explicit NoticeTextDocument(QObject* parent = nullptr);

    // Sets the HTML and puts each image's alt text (or nothing) in its place,
    // so no image is ever laid out or fetched.
    void setNoticeHtml(const QString& html, Images images = Images::nothing);

    // How many resources the document asked for (and was refused).
    int refusedResources() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void replaceImages(Images images);

    int m_refused = 0;
};
