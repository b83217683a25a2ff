#pragma once

// A skin archive held in memory: a password-protected zip whose members are the layouts, menus,
// language files and images of the windows. Every member is read and checked when the archive is
// opened, so a damaged archive or a wrong password is found at start-up and never half-way through
// building a window.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>

namespace nevrix::kit {

class SkinArchive {
public:
    // Reads every member of the zip in `data`. Returns false and a reason in `error` when the
    // archive is damaged, the password does not open it or the resource index is missing.
    bool open(const QByteArray& data, const std::string& password, QString* error);

    bool contains(const QString& member) const { return mMembers.contains(member); }
    QByteArray member(const QString& member) const { return mMembers.value(member); }
    QStringList members() const;

    // The resource index "xml/res.xml": layout resource name -> member path of its layout.
    QString layoutPath(const QString& resourceName) const { return mLayouts.value(resourceName); }
    QStringList layoutNames() const { return mLayouts.keys(); }

private:
    bool readIndex(QString* error);

    QHash<QString, QByteArray> mMembers;
    QHash<QString, QString> mLayouts;
};

// Members larger than this are refused: a skin never carries files of this size.
inline constexpr qint64 kSkinMemberLimit = 64LL * 1024 * 1024;

} // namespace nevrix::kit
