#include "kit/SkinArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace nevrix::kit {

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipErrorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

bool SkinArchive::open(const QByteArray& data, const std::string& password, QString* error,
                       const SkinLimits& limits) {
    mMembers.clear();
    mLayouts.clear();
    if (data.isEmpty()) {
        *error = QStringLiteral("the skin archive is empty");
        return false;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source =
        zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &zerr);
    if (source == nullptr) {
        *error = QStringLiteral("cannot read the skin archive: ") + zipErrorText(&zerr);
        zip_error_fini(&zerr);
        return false;
    }
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        zip_source_free(source);
        *error = QStringLiteral("the skin archive is damaged: ") + zipErrorText(&zerr);
        zip_error_fini(&zerr);
        return false;
    }
    zip_error_fini(&zerr);
    zip_set_default_password(archive.get(), password.c_str());

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > limits.members) {
        *error = QStringLiteral("the skin archive has %1 members, more than the %2 a skin may have")
                     .arg(count)
                     .arg(limits.members);
        return false;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0) {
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
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
        if (!file) {
            *error = QStringLiteral(
                         "cannot open the skin archive member %1: %2 (wrong password or damaged archive)")
                         .arg(name, QString::fromUtf8(zip_strerror(archive.get())));
            return false;
        }
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_int64_t done = 0;
        while (done < bytes.size()) {
            const zip_int64_t got =
                zip_fread(file.get(), bytes.data() + done, static_cast<zip_uint64_t>(bytes.size() - done));
            if (got <= 0) {
                break;
            }
            done += got;
        }
        // Reading to the end makes libzip check the CRC: a damaged member fails here.
        char probe = 0;
        if (done != bytes.size() || zip_fread(file.get(), &probe, 1) != 0) {
            *error = QStringLiteral("the skin archive member %1 is damaged (wrong password or corrupt data)")
                         .arg(name);
            return false;
        }
        mMembers.insert(name, bytes);
    }
    return readIndex(error);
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
    QStringList names = mMembers.keys();
    std::sort(names.begin(), names.end());
    return names;
}

bool SkinArchive::readIndex(QString* error) {
    const QString indexPath = QStringLiteral("xml/res.xml");
    if (!mMembers.contains(indexPath)) {
        *error = QStringLiteral("the skin archive has no resource index xml/res.xml");
        return false;
    }
    return parseIndex(mMembers.value(indexPath), &mLayouts, error);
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
