#pragma once

// The language table: languages registered by name with a language file of the skin, one of them
// selected, and the substitution of "${key}" in shown texts. Used on the user-interface thread.
//
// A language file is XML:  <Language> <Text key="tips">Tips</Text> ... </Language>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace nevrix::kit {

class LanguageTable {
public:
    static LanguageTable& instance();

    // Reads the language file from the current skin. A missing or malformed file is refused.
    bool registerLanguage(const QString& name, const QString& skinPath, QString* error);
    // Selects a registered language; an unknown name selects none and returns false.
    bool select(const QString& name);
    void clear();

    QString currentName() const { return mCurrent; }
    QStringList registeredNames() const;
    bool isRegistered(const QString& name) const;

    // The text of `key` (written without "${}") in the selected language; empty when unknown.
    QString text(const QString& key) const;
    // `raw` with every "${key}" replaced by its text; unknown keys stay as written.
    QString resolve(const QString& raw) const;

    // Parses a language file into key -> text. Returns false with a reason on malformed XML.
    static bool parse(const QByteArray& xml, QHash<QString, QString>* texts, QString* error);

private:
    struct Entry {
        QString name;
        QHash<QString, QString> texts;
    };
    const Entry* find(const QString& name) const;

    std::vector<Entry> mLanguages;
    QString mCurrent;
};

// Whether a text still holds a "${...}" key.
bool holdsKey(const QString& text);

} // namespace nevrix::kit
