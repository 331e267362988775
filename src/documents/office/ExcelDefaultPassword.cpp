/*
 * Tells whether a workbook's encryption uses Excel's built-in password by recomputing the password
 * verifier from a FILEPASS record body. opens reads the method and version words and hands the
 * rest of the body to the XOR, RC4 or CryptoAPI check. Both RC4 checks derive a key from the
 * password and the stored salt. They then decrypt the stored verifier and its hash with one
 * continuing Rc4 stream, and compare the hash of the decrypted verifier with the decrypted hash.
 */
#include "documents/office/ExcelDefaultPassword.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <array>
#include <utility>

namespace qv {

namespace {

const QString builtInPassword = QStringLiteral("VelvetSweatshop");

// The constructor runs the key schedule. m_i and m_j persist between apply calls, so successive
// calls continue one keystream. The key must not be empty.
class Rc4 {
public:
    explicit Rc4(const QByteArray& key)
    {
        for (int i = 0; i < 256; ++i)
            m_state[size_t(i)] = quint8(i);
        quint8 j = 0;
        for (int i = 0; i < 256; ++i) {
            j = quint8(j + m_state[size_t(i)] + quint8(key[i % key.size()]));
            std::swap(m_state[size_t(i)], m_state[j]);
        }
    }

    QByteArray apply(const QByteArray& data)
    {
        QByteArray out(data.size(), Qt::Uninitialized);
        for (qsizetype k = 0; k < data.size(); ++k) {
            m_i = quint8(m_i + 1);
            m_j = quint8(m_j + m_state[m_i]);
            std::swap(m_state[m_i], m_state[m_j]);
            out[k] = char(quint8(data[k]) ^ m_state[quint8(m_state[m_i] + m_state[m_j])]);
        }
        return out;
    }

private:
    std::array<quint8, 256> m_state{};
    quint8 m_i = 0;
    quint8 m_j = 0;
};

// Little-endian UTF-16, low byte first for each code unit, which is the form both key derivations
// hash.
QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray hash(QCryptographicHash::Algorithm algorithm, const QByteArray& data)
{
    return QCryptographicHash::hash(data, algorithm);
}

// The 16-bit verifier of XOR obfuscation, from the password's bytes read backwards.
quint16 xorVerifier(const QString& password)
{
    QByteArray bytes = password.toLatin1();
    // The length goes in front as one byte and is folded in last; e.g. "A" gives bytes 01 41, the
    // loop makes 0x41 and then 0x82 ^ 0x01 = 0x83, and that result is XORed with the final
    // constant.
    bytes.prepend(char(bytes.size()));
    quint16 verifier = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        // Bit 14 wraps round to bit 0, so the shift is a 15-bit rotation.
        const quint16 carry = (verifier & 0x4000) ? 1 : 0;
        verifier = quint16(((verifier << 1) & 0x7FFF) | carry) ^ quint8(bytes[i]);
    }
    return verifier ^ 0xCE4B;
}

// RC4 with a key made by MD5: the salt, then the verifier and its MD5 hash, encrypted.
bool rc4Opens(const QByteArray& header)
{
    // Needs the 16-byte salt, the 16-byte encrypted verifier and the 16-byte encrypted hash.
    if (header.size() < 48)
        return false;
    const QByteArray salt = header.mid(0, 16);
    const QByteArray truncated = hash(QCryptographicHash::Md5, utf16(builtInPassword)).left(5);
    QByteArray intermediate;
    // Sixteen copies of the 5-byte hash followed by the salt, 336 bytes in all.
    for (int i = 0; i < 16; ++i)
        intermediate += truncated + salt;
    const QByteArray base = hash(QCryptographicHash::Md5, intermediate).left(5);
    // The key is made for block 0, and the verifier and its hash are both decrypted within that
    // block.
    Rc4 cipher(hash(QCryptographicHash::Md5, base + littleEndian32(0)));
    const QByteArray verifier = cipher.apply(header.mid(16, 16));
    return cipher.apply(header.mid(32, 16)) == hash(QCryptographicHash::Md5, verifier);
}

// RC4 with a key made by SHA-1 (the CryptoAPI kind): a header of its own, then the salt, the
// verifier and its SHA-1 hash, encrypted.
bool cryptoApiOpens(const QByteArray& body)
{
    if (body.size() < 8)
        return false;
    const quint32 headerSize = qFromLittleEndian<quint32>(body.constData() + 4);
    if (headerSize < 32 || headerSize > quint32(body.size()))
        return false;
    const char* header = body.constData() + 8;
    quint32 keyBits = qFromLittleEndian<quint32>(header + 16);
    // A key size of 0 is read as 40 bits.
    if (keyBits == 0)
        keyBits = 40;
    if (keyBits % 8 != 0 || keyBits < 40 || keyBits > 128)
        return false;
    // After the header come a 4-byte salt size that must be 16, the salt at at+4, the encrypted
    // verifier at at+20, a 4-byte hash size, and the encrypted 20-byte hash at at+40; the size
    // check covers those 60 bytes.
    const qsizetype at = 8 + qsizetype(headerSize);
    if (body.size() < at + 4 + 16 + 16 + 4 + 20 || qFromLittleEndian<quint32>(body.constData() + at) != 16)
        return false;
    const QByteArray salt = body.mid(at + 4, 16);
    const QByteArray start = hash(QCryptographicHash::Sha1, salt + utf16(builtInPassword));
    // Takes keyBits/8 bytes of the SHA-1 digest, e.g. 16 bytes for 128 bits.
    QByteArray key = hash(QCryptographicHash::Sha1, start + littleEndian32(0)).left(qsizetype(keyBits / 8));
    // A 40-bit key is used as 128 bits, the rest zero.
    if (keyBits == 40)
        key.append(QByteArray(11, '\0'));
    Rc4 cipher(key);
    const QByteArray verifier = cipher.apply(body.mid(at + 20, 16));
    return cipher.apply(body.mid(at + 40, 20)) == hash(QCryptographicHash::Sha1, verifier);
}

} // namespace

bool ExcelDefaultPassword::opens(const QByteArray& filePass)
{
    // Fewer than 6 bytes cannot hold the method word and the two words after it.
    if (filePass.size() < 6)
        return false;
    const quint16 method = qFromLittleEndian<quint16>(filePass.constData());
    if (method == 0)
        return qFromLittleEndian<quint16>(filePass.constData() + 4) == xorVerifier(builtInPassword);
    if (method != 1)
        return false;
    const quint16 major = qFromLittleEndian<quint16>(filePass.constData() + 2);
    const quint16 minor = qFromLittleEndian<quint16>(filePass.constData() + 4);
    // Version 1.1 is the plain RC4 kind; versions 2 to 4 with minor 2 are the CryptoAPI kind.
    if (major == 1 && minor == 1)
        return rc4Opens(filePass.mid(6));
    if (major >= 2 && major <= 4 && minor == 2)
        return cryptoApiOpens(filePass.mid(6));
    return false;
}

} // namespace qv
