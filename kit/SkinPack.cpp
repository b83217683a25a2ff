// Packs the skin folder into the password-protected archive that the program carries.
// Usage: nevrix-skinpack SKIN_DIR OUTPUT.zip PASSWORD_FILE
// The password is read from a file so that it never shows on a command line or in a build log.

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "nevrix-skinpack: %s\n", what.c_str());
    return 1;
}

// AES where the library was built with a crypto backend; the traditional scheme otherwise, which
// every zip reader understands.
zip_uint16_t strongestMethod() {
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0) {
        return ZIP_EM_AES_256;
    }
    return ZIP_EM_TRAD_PKWARE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: nevrix-skinpack SKIN_DIR OUTPUT.zip PASSWORD_FILE");
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    std::ifstream passwordFile(argv[3], std::ios::binary);
    std::string password((std::istreambuf_iterator<char>(passwordFile)), std::istreambuf_iterator<char>());
    if (password.empty()) {
        return fail("the password file is empty");
    }

    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    if (ec) {
        return fail("cannot read " + root.string() + ": " + ec.message());
    }
    std::sort(files.begin(), files.end());

    const fs::path partial = output.string() + ".part";
    fs::remove(partial, ec);
    int error = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return fail("cannot create " + partial.string());
    }
    const zip_uint16_t method = strongestMethod();
    for (const auto& file : files) {
        const std::string member = fs::relative(file, root).generic_string();
        zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
        if (source == nullptr) {
            zip_discard(archive);
            return fail("cannot read " + file.string());
        }
        const zip_int64_t index = zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return fail("cannot add " + member);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // A fixed time keeps the archive identical from build to build.
        if (zip_file_set_mtime(archive, at, 1700000000, 0) != 0 ||
            zip_file_set_encryption(archive, at, method, password.c_str()) != 0) {
            zip_discard(archive);
            return fail("cannot protect " + member);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return fail("cannot write " + partial.string());
    }
    fs::rename(partial, output, ec);
    if (ec) {
        return fail("cannot replace " + output.string() + ": " + ec.message());
    }
    return 0;
}
