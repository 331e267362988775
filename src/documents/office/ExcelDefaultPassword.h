#pragma once

#include <QByteArray>

namespace qv {

// Excel encrypts a workbook that is only protected against changes with its built-in password,
// "VelvetSweatshop", which Excel and LibreOffice try before asking for one. Judges a FILEPASS
// record's body (XOR obfuscation, RC4 or CryptoAPI RC4) by its password verifier alone.
class ExcelDefaultPassword {
public:
    ExcelDefaultPassword() = delete;

    // Whether the built-in password opens the workbook whose FILEPASS record holds this body;
    // false for anything else, a record cut short or an unknown method.
    static bool opens(const QByteArray& filePass);
};

} // namespace qv
