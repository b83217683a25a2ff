#include "kit/SkinArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace nevrix::kit {

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipErrorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

void SkinArchive::ZipCloser::operator()(zip* z) const {
    zip_discard(z);
}

SkinArchive::~SkinArchive() {
    stopChecking();
}

void SkinArchive::stopChecking() {
    {
        const std::lock_guard lock(mMutex);
        mStop = true;
    }
    if (mChecker.joinable()) {
        mChecker.join();
    }
}

SkinArchive::Zip SkinArchive::openZip(const std::string& password, QString* error) const {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source =
        zip_source_buffer_create(mData.constData(), static_cast<zip_uint64_t>(mData.size()), 0, &zerr);
    if (source == nullptr) {
        *error = QStringLiteral("cannot read the skin archive: ") + zipErrorText(&zerr);
        zip_error_fini(&zerr);
        return nullptr;
    }
    Zip archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        zip_source_free(source);
        *error = QStringLiteral("the skin archive is damaged: ") + zipErrorText(&zerr);
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_error_fini(&zerr);
    zip_set_default_password(archive.get(), password.c_str());
    return archive;
}

bool SkinArchive::open(const QByteArray& data, const std::string& password, QString* error,
                       const SkinLimits& limits) {
    return begin(data, password, error, limits) && finish(error);
}

bool SkinArchive::begin(const QByteArray& data, const std::string& password, QString* error,
                        const SkinLimits& limits) {
    stopChecking();
    mStop = false;
    mFailure.clear();
    mZip.reset();
    mEntries.clear();
    mByName.clear();
    mLayouts.clear();
    mData = data;
    if (data.isEmpty()) {
        *error = QStringLiteral("the skin archive is empty");
        return false;
    }
    mZip = openZip(password, error);
    if (!mZip) {
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(mZip.get(), 0);
    if (count > limits.members) {
        *error = QStringLiteral("the skin archive has %1 members, more than the %2 a skin may have")
                     .arg(count)
                     .arg(limits.members);
        return false;
    }
    // Every declared size is checked before any member is read.
    std::vector<Entry> entries;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(mZip.get(), index, 0, &st) != 0) {
            *error = QStringLiteral("the skin archive is damaged: an entry cannot be read");
            return false;
        }
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(u'/')) {
            continue;
        }
        if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > static_cast<zip_uint64_t>(limits.memberBytes)) {
            *error = QStringLiteral("the skin archive member %1 is too large").arg(name);
            return false;
        }
        total += static_cast<qint64>(st.size);
        if (total > limits.totalBytes) {
            *error = QStringLiteral("the skin archive expands to more than %1 bytes").arg(limits.totalBytes);
            return false;
        }
        Entry entry;
        entry.name = name;
        entry.index = index;
        entry.size = static_cast<qint64>(st.size);
        entries.push_back(std::move(entry));
    }
    mEntries = std::move(entries);
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        mByName.insert(mEntries[i].name, i);
    }
    if (!readIndex(error)) {
        mEntries.clear();
        mByName.clear();
        return false;
    }
    Zip own = openZip(password, error);
    if (!own) {
        return false;
    }
    mChecker = std::thread([this, archive = std::move(own)]() mutable { checkAll(std::move(archive)); });
    return true;
}

bool SkinArchive::readEntry(zip* archive, const Entry& entry, QByteArray* bytes, QString* error) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        *error =
            QStringLiteral("cannot open the skin archive member %1: %2 (wrong password or damaged archive)")
                .arg(entry.name, QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    QByteArray read(static_cast<qsizetype>(entry.size), Qt::Uninitialized);
    zip_int64_t done = 0;
    while (done < read.size()) {
        const zip_int64_t got =
            zip_fread(file.get(), read.data() + done, static_cast<zip_uint64_t>(read.size() - done));
        if (got <= 0) {
            break;
        }
        done += got;
    }
    // Reading to the end makes libzip check the CRC: a damaged member fails here.
    char probe = 0;
    if (done != read.size() || zip_fread(file.get(), &probe, 1) != 0) {
        *error = QStringLiteral("the skin archive member %1 is damaged (wrong password or corrupt data)")
                     .arg(entry.name);
        return false;
    }
    *bytes = std::move(read);
    return true;
}

bool SkinArchive::take(std::size_t i, QString* error) const {
    Entry& entry = mEntries[i];
    std::unique_lock lock(mMutex);
    if (entry.state == State::Waiting) {
        entry.state = State::Reading;
        lock.unlock();
        QByteArray bytes;
        QString why;
        const bool ok = readEntry(mZip.get(), entry, &bytes, &why);
        lock.lock();
        entry.state = ok ? State::Read : State::Damaged;
        entry.bytes = std::move(bytes);
        if (!ok && mFailure.isEmpty()) {
            mFailure = why;
        }
        mChanged.notify_all();
    }
    mChanged.wait(lock, [&entry] { return entry.state == State::Read || entry.state == State::Damaged; });
    if (entry.state == State::Damaged) {
        *error = mFailure;
        return false;
    }
    return true;
}

void SkinArchive::checkAll(Zip archive) {
    for (auto& entry : mEntries) {
        {
            const std::lock_guard lock(mMutex);
            if (mStop || !mFailure.isEmpty()) {
                return;
            }
            if (entry.state != State::Waiting) {
                continue;
            }
            entry.state = State::Reading;
        }
        QByteArray bytes;
        QString why;
        const bool ok = readEntry(archive.get(), entry, &bytes, &why);
        const std::lock_guard lock(mMutex);
        entry.state = ok ? State::Read : State::Damaged;
        entry.bytes = std::move(bytes);
        if (!ok && mFailure.isEmpty()) {
            mFailure = why;
        }
        mChanged.notify_all();
    }
}

bool SkinArchive::finish(QString* error) {
    if (mChecker.joinable()) {
        mChecker.join();
    }
    // The checker ends early at a damaged member; whatever it left is read here.
    bool ok = mFailure.isEmpty();
    if (!ok) {
        *error = mFailure;
    }
    for (std::size_t i = 0; i < mEntries.size() && ok; ++i) {
        ok = take(i, error);
    }
    if (!ok) {
        mEntries.clear();
        mByName.clear();
        mLayouts.clear();
        mZip.reset();
        return false;
    }
    // Every member is held now: the packed bytes are not needed any more.
    mZip.reset();
    mData = QByteArray();
    return true;
}

QByteArray SkinArchive::member(const QString& member) const {
    const auto found = mByName.constFind(member);
    if (found == mByName.cend()) {
        return {};
    }
    QString ignored;
    if (!take(found.value(), &ignored)) {
        return {};
    }
    const std::lock_guard lock(mMutex);
    return mEntries[found.value()].bytes;
}

bool readSkinFile(const QString& path, QByteArray& out, QString* error, qint64 maxBytes) {
    out.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("cannot read the skin archive %1: no such file").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("the skin archive %1 is not a regular file").arg(path);
        return false;
    }
    if (info.size() > maxBytes) {
        *error = QStringLiteral("the skin archive %1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the skin archive %1: %2").arg(path, file.errorString());
        return false;
    }
    // The file may have been swapped or grown since it was looked at: never read past the limit.
    out = file.read(maxBytes + 1);
    if (out.size() > maxBytes) {
        out.clear();
        *error = QStringLiteral("the skin archive %1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    return true;
}

QStringList SkinArchive::members() const {
    QStringList names = mByName.keys();
    std::sort(names.begin(), names.end());
    return names;
}

bool SkinArchive::readIndex(QString* error) {
    const QString indexPath = QStringLiteral("xml/res.xml");
    const auto found = mByName.constFind(indexPath);
    if (found == mByName.cend()) {
        *error = QStringLiteral("the skin archive has no resource index xml/res.xml");
        return false;
    }
    if (!take(found.value(), error)) {
        return false;
    }
    return parseIndex(member(indexPath), &mLayouts, error);
}

bool SkinArchive::parseIndex(const QByteArray& data, QHash<QString, QString>* layouts, QString* error) {
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Layout") {
            const auto attrs = xml.attributes();
            layouts->insert(attrs.value(QLatin1String("name")).toString(),
                            attrs.value(QLatin1String("file")).toString());
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("the resource index xml/res.xml is malformed: ") + xml.errorString();
        return false;
    }
    return true;
}

} // namespace nevrix::kit
