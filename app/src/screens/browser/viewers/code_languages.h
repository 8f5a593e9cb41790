#pragma once

#include <QString>

namespace vardelo::viewers {

// The highlighting language of a file name: the text after its last "." (the whole name
// without one), looked up case-sensitively; "plaintext" when it is not in the table.
QString getLanguageFromExtension(const QString& fileName);

// How many extensions the table knows (for its own tests).
int languageTableSize();

}  // namespace vardelo::viewers
