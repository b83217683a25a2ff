#pragma once

// A skin archive held in memory: a password-protected zip whose members are the layouts, menus,
// language files and images of the windows. Every member is read and checked before the archive is
// used, so a damaged archive or a wrong password is found at start-up and never half-way through
// building a window. The program overlaps that check with building its first window (begin, then
// finish before the window is shown): most of the check is the key derivation of each member.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct zip;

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
    SkinArchive() = default;
    ~SkinArchive();
    SkinArchive(const SkinArchive&) = delete;
    SkinArchive& operator=(const SkinArchive&) = delete;

    // Reads every member of the zip in `data`. Returns false and a reason in `error` when the
    // archive is damaged, the password does not open it, it expands beyond the limits or the
    // resource index is missing. The same as begin and finish.
    bool open(const QByteArray& data, const std::string& password, QString* error,
              const SkinLimits& limits = {});

    // The first half of open: checks the sizes that every member declares against the limits and
    // reads the resource index, which proves the password. The other members are read and checked
    // by a thread of the archive's own meanwhile; one asked for before that thread reached it is
    // read at once by the thread that asks.
    bool begin(const QByteArray& data, const std::string& password, QString* error,
               const SkinLimits& limits = {});
    // The second half: waits until every member is read. On false nothing of the archive may be
    // used any more: its members are dropped and `error` names the damaged one.
    bool finish(QString* error);

    bool contains(const QString& member) const { return mByName.contains(member); }
    // Reading a member and asking for one run on one thread at a time (the user-interface thread).
    QByteArray member(const QString& member) const;
    QStringList members() const;

    // The resource index "xml/res.xml": layout resource name -> member path of its layout.
    QString layoutPath(const QString& resourceName) const { return mLayouts.value(resourceName); }
    QStringList layoutNames() const { return mLayouts.keys(); }

    // Parses a resource index into layout name -> member path; false with a reason when malformed.
    static bool parseIndex(const QByteArray& xml, QHash<QString, QString>* layouts, QString* error);

private:
    struct ZipCloser {
        void operator()(zip* z) const;
    };
    using Zip = std::unique_ptr<zip, ZipCloser>;
    enum class State { Waiting, Reading, Read, Damaged };
    // Fixed by begin, but for `state` and `bytes`, which are guarded by mMutex.
    struct Entry {
        QString name;
        quint64 index = 0;
        qint64 size = 0;
        State state = State::Waiting;
        QByteArray bytes;
    };

    Zip openZip(const std::string& password, QString* error) const;
    static bool readEntry(zip* archive, const Entry& entry, QByteArray* bytes, QString* error);
    // Reads the entry at `i` on the calling thread unless another thread does; then waits for it.
    bool take(std::size_t i, QString* error) const;
    void checkAll(Zip archive);
    void stopChecking();
    bool readIndex(QString* error);

    QByteArray mData; // the packed bytes, read by both zip handles
    Zip mZip;         // used only by the thread that asks for members
    mutable std::vector<Entry> mEntries;
    QHash<QString, std::size_t> mByName;
    QHash<QString, QString> mLayouts;
    // Guards the state and bytes of every entry, mFailure and mStop; mChanged says that one of them
    // changed.
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    mutable QString mFailure; // the first damaged member's reason
    bool mStop = false;
    // Started by begin, told to stop by the destructor or a new open, joined by finish or by them.
    std::thread mChecker;
};

// Reads a skin archive from a file (--skin): only a regular file of at most maxBytes, so that a
// device file, a FIFO or a huge file is refused with a message instead of read without end.
bool readSkinFile(const QString& path, QByteArray& out, QString* error,
                  qint64 maxBytes = SkinLimits{}.totalBytes);

} // namespace nevrix::kit
