/*
 * Keeps a process-wide list of named languages and one selected name; each language is a
 * key-to-text hash read from an XML member of the skin. registerLanguage fetches the bytes with
 * skinMember, has parse fill a fresh hash, then replaces the entry of the same name or appends a
 * new one. text and resolve look the selected name up through find on every call. After an unknown
 * select or clear, text gives an empty string and resolve returns its input unchanged.
 */
#include "kit/LanguageTable.h"

#include "kit/Skin.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace nevrix::kit {

namespace {
const QRegularExpression& keyPattern() {
    // A key is one or more ASCII letters, digits or underscores, so "${}" or "${a b}" never
    // matches and stays as written.
    static const QRegularExpression pattern(QStringLiteral(R"(\$\{([A-Za-z0-9_]+)\})"));
    return pattern;
}
} // namespace

LanguageTable& LanguageTable::instance() {
    static LanguageTable table;
    return table;
}

bool LanguageTable::parse(const QByteArray& xml, QHash<QString, QString>* texts, QString* error) {
    QXmlStreamReader reader(xml);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        // Only start elements matter, so a Text element is read wherever it is nested, not only
        // directly under Language.
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (reader.name() == u"Language") {
            sawRoot = true;
        } else if (reader.name() == u"Text") {
            const QString key = reader.attributes().value(QLatin1String("key")).toString();
            // A Text without a key attribute is stored under the empty key, and a repeated key
            // keeps the later text. A child element inside Text makes readElementText fail, which
            // shows up as hasError below.
            texts->insert(key, reader.readElementText());
        }
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    // Well-formed XML without any Language element, such as an empty document, is refused.
    if (!sawRoot) {
        *error = QStringLiteral("no <Language> element");
        return false;
    }
    return true;
}

bool LanguageTable::registerLanguage(const QString& name, const QString& skinPath, QString* error) {
    const QByteArray xml = skinMember(skinPath);
    if (xml.isEmpty()) {
        *error = QStringLiteral("the skin has no language file %1").arg(skinPath);
        return false;
    }
    Entry entry{name, {}};
    QString why;
    // The texts are parsed into a separate entry first, so a malformed file leaves an already
    // registered language of that name untouched.
    if (!parse(xml, &entry.texts, &why)) {
        *error = QStringLiteral("the language file %1 is malformed: %2").arg(skinPath, why);
        return false;
    }
    // Replacing in place keeps the language's position in registeredNames.
    for (auto& existing : mLanguages) {
        if (existing.name == name) {
            existing = std::move(entry);
            return true;
        }
    }
    mLanguages.push_back(std::move(entry));
    return true;
}

bool LanguageTable::select(const QString& name) {
    if (find(name) == nullptr) {
        mCurrent.clear();
        return false;
    }
    mCurrent = name;
    return true;
}

void LanguageTable::clear() {
    mLanguages.clear();
    mCurrent.clear();
}

QStringList LanguageTable::registeredNames() const {
    QStringList names;
    for (const auto& entry : mLanguages) {
        names << entry.name;
    }
    return names;
}

bool LanguageTable::isRegistered(const QString& name) const {
    return find(name) != nullptr;
}

const LanguageTable::Entry* LanguageTable::find(const QString& name) const {
    for (const auto& entry : mLanguages) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

QString LanguageTable::text(const QString& key) const {
    const Entry* entry = find(mCurrent);
    return entry ? entry->texts.value(key) : QString();
}

QString LanguageTable::resolve(const QString& raw) const {
    // Texts without "${" skip both the lookup and the rebuild.
    if (!raw.contains(QStringLiteral("${"))) {
        return raw;
    }
    const Entry* entry = find(mCurrent);
    if (entry == nullptr) {
        return raw;
    }
    QString out;
    qsizetype last = 0;
    auto it = keyPattern().globalMatch(raw);
    while (it.hasNext()) {
        const auto match = it.next();
        // The text before each match is copied over, then the key's text. Example: with name
        // mapped to "Bo", "Hi ${name}!" gives "Hi ", then "Bo"; last moves past "}", and the tail
        // gives "Hi Bo!". An unknown key copies the whole "${x}" back.
        out += raw.mid(last, match.capturedStart() - last);
        const auto found = entry->texts.constFind(match.captured(1));
        out += found != entry->texts.cend() ? *found : match.captured(0);
        last = match.capturedEnd();
    }
    out += raw.mid(last);
    return out;
}

bool holdsKey(const QString& text) {
    // Tells only whether the text has the form of a key; it does not check whether any language
    // knows the key.
    return keyPattern().match(text).hasMatch();
}

} // namespace nevrix::kit
