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

// What a skin may expand to. Every member is held in memory, so a small archive of well-packed
// zeros must not be able to claim gigabytes: the sizes the archive declares are checked before
// anything is read, and a member never yields more than it declared.
struct SkinLimits {
    qint64 memberBytes = 64LL * 1024 * 1024; // a skin never carries files of this size
    qint64 totalBytes = 128LL * 1024 * 1024; // the shipped skin is a few megabytes
    qint64 members = 4096;                   // it has a few hundred
};

class SkinArchive {
public:
    // Reads every member of the zip in `data`. Returns false and a reason in `error` when the
    // archive is damaged, the password does not open it, it expands beyond the limits or the
    // resource index is missing.
    bool open(const QByteArray& data, const std::string& password, QString* error,
              const SkinLimits& limits = {});

    bool contains(const QString& member) const { return mMembers.contains(member); }
    QByteArray member(const QString& member) const { return mMembers.value(member); }
    QStringList members() const;

    // The resource index "xml/res.xml": layout resource name -> member path of its layout.
    QString layoutPath(const QString& resourceName) const { return mLayouts.value(resourceName); }
    QStringList layoutNames() const { return mLayouts.keys(); }

    // Parses a resource index into layout name -> member path; false with a reason when malformed.
    static bool parseIndex(const QByteArray& xml, QHash<QString, QString>* layouts, QString* error);

private:
    bool readIndex(QString* error);

    QHash<QString, QByteArray> mMembers;
    QHash<QString, QString> mLayouts;
};

// Reads a skin archive from a file (--skin): only a regular file of at most maxBytes, so that a
// device file, a FIFO or a huge file is refused with a message instead of read without end.
bool readSkinFile(const QString& path, QByteArray& out, QString* error,
                  qint64 maxBytes = SkinLimits{}.totalBytes);

} // namespace nevrix::kit
