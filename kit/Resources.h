#pragma once

// Resources of the program: extraction to a private temporary folder, application fonts and the
// skin's style sheet.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace nevrix::kit {

// A file extracted for one use; the folder and the file go when this goes.
struct TempResource {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// Result codes of ExtractResourceToTemp.
enum ExtractResult : int {
    kExtractOk = 0,
    kExtractNotFound = 1,
    kExtractCannotLoad = 2,
    kExtractEmpty = 3,
    kExtractNotAccessible = 4,
    kExtractCannotCreate = 5,
    kExtractShort = 6,
};

// Writes the resource `resourceName` as `fileName` into a new private temporary folder. A name of
// the form "skin:MEMBER" is a member of the current skin; any other name is a Qt resource path
// (":/..."). The file name must be a plain name, never a path.
int ExtractResourceToTemp(const QString& fileName, TempResource& out, const QString& resourceName);

// Loads the font files of the program's resources (":/fonts/") and of the skin ("fonts/") as
// application fonts; when the record needs the "NimbusSan" faces, says in the log whether they
// are there. Returns the number of fonts loaded.
int loadApplicationFonts();

// The style sheet of the skin ("theme/nevrix.qss"), with pixel sizes scaled to the DPI, set for
// the whole application. Returns false when the skin has none.
bool applySkinTheme(int dpi);

} // namespace nevrix::kit
