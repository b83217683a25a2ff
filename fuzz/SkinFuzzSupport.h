#pragma once

// Puts fuzz input into a skin: a zip in memory holding a resource index and one member, made the
// current skin, so that the kit loads the member exactly as it loads a shipped file. Qt runs
// offscreen with one application object for the whole run.

#include "kit/Skin.h"

#include <QApplication>
#include <QByteArray>

#include <zip.h>

#include <cstdlib>
#include <string>

namespace nevrix::fuzz {

inline void startOffscreenApplication() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

inline QByteArray zipOf(const char* memberName, const QByteArray& member, const QByteArray& index) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (buffer == nullptr) {
        return {};
    }
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (archive == nullptr) {
        zip_source_free(buffer);
        return {};
    }
    auto add = [&](const char* name, const QByteArray& bytes) {
        zip_source_t* s =
            zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        const zip_int64_t at = s == nullptr ? -1 : zip_file_add(archive, name, s, ZIP_FL_OVERWRITE);
        if (at < 0) {
            zip_source_free(s);
        } else {
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
        }
    };
    add("xml/res.xml", index);
    add(memberName, member);
    QByteArray out;
    const bool closed = zip_close(archive) == 0;
    if (!closed) {
        zip_discard(archive);
    }
    if (closed && zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<qsizetype>(size));
            if (zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) != size) {
                out.clear();
            }
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// Makes a skin of the index and the member current; false when the kit refuses it.
inline bool useSkinWith(const char* memberName, const QByteArray& member) {
    static const QByteArray index = "<Resources><Layout name=\"XML_FUZZ\" file=\"xml/fuzz.ui\"/></Resources>";
    const QByteArray zip = zipOf(memberName, member, index);
    QString error;
    return !zip.isEmpty() && kit::prepareSkin(zip, "", &error);
}

} // namespace nevrix::fuzz
