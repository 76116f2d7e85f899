#pragma once

#include "fake_answer.h"
#include "fake_quick_links.h"
#include "fake_request.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The service's configuration side: the configuration bundle and its full
// form (with the quick links and their icons), the site configuration, the address-to-country lookup, the
// proxy-core base configurations and the
// rule sets (the manifest, the download through the API, and the files that
// the bundle's rule-set list names by URL). Its data is realistic and can be
// changed; the rule-set switches give the failures of a broken mirror: a
// manifest digest that does not match the file, other bytes sent than the
// manifest describes, a transfer cut off half way.
// The label of a payout method of the site's "withdraw_methods", as a demo
// text in Chinese and English; a method the site does not list is named by
// its value.
FakeJson fakeWithdrawMethodLabel(const std::string& value);

class FakeConfig {
public:
    static constexpr char kRuleSetFilePrefix[] = "/rule-sets/";

    FakeConfig();

    // The answer of a path this side serves; none for any other path.
    std::optional<FakeAnswer> answer(const FakeRequest& request) const;

    // The site configuration's "data".
    FakeJson site;
    // The bundle's items; "app.rule_sets" is generated from the rule sets
    // and "app.connection.quick_links" from the quick links (URLs on the
    // endpoint that was asked) unless the items hold them.
    FakeJson bundleItems;
    FakeQuickLinks quickLinks;
    // What bundleFull adds for a signed-in user.
    FakeJson fullBundleItems;
    // The core-config fetch's "configs" and "updated_at".
    FakeJson coreConfigs;
    qint64 coreConfigsUpdatedAt = 1741348800;
    // The address-to-country lookup; an address it lacks is placed in "US".
    FakeJson countriesByAddress;

    // The rule sets the service holds, listed in the manifest in this order.
    void setRuleSet(const QString& tag, QByteArray bytes);
    void removeRuleSet(const QString& tag);
    QStringList ruleSetTags() const;
    QByteArray ruleSetBytes(const QString& tag) const;
    // The manifest and the bundle name `digest` for the tag instead of the file's own.
    void setListedDigest(const QString& tag, QString digest);
    // Downloads of the tag send `bytes` instead of the file.
    void setServedBytes(const QString& tag, QByteArray bytes);
    // Downloads of the tag through the API send `content` as the answer's
    // "content" text, as it is (not the base64 of the file).
    void setServedContent(const QString& tag, QString content);
    // Downloads of the tag stop half way.
    void setCutOff(const QString& tag, bool cutOff);

    // A rule-set file as the project ships them: the "VESK-SRS 1" header,
    // the tag, the kind of match and one entry per line.
    static QByteArray ruleSetFile(const QString& tag, const QString& match, const QStringList& entries);
    static QString sha256Hex(const QByteArray& bytes);

private:
    struct RuleSet {
        QString tag;
        QByteArray bytes;
        std::optional<QString> listedDigest;
        std::optional<QByteArray> served;
        bool cutOff = false;
        std::optional<QString> servedContent;
    };

    const RuleSet* find(const QString& tag) const;
    RuleSet* find(const QString& tag);
    QString listedDigest(const RuleSet& set) const;
    FakeAnswer download(const RuleSet& set, FakeAnswer answer) const;
    FakeJson bundleRuleSets(const FakeRequest& request) const;
    FakeAnswer bundle(const FakeRequest& request, bool full) const;
    FakeAnswer coreConfig(const FakeRequest& request) const;
    FakeAnswer manifest() const;
    FakeAnswer apiDownload(const FakeRequest& request) const;
    FakeAnswer fileDownload(const FakeRequest& request) const;
    FakeAnswer geoResolve(const FakeRequest& request) const;

    QList<RuleSet> m_ruleSets;
};
