#pragma once

#include <QString>

namespace qv {

// The writing system a picture's text is in, as Tesseract's script detection names it ("Latin",
// "Cyrillic", "Han", "Japanese", "Korean", "Arabic", ...), with how sure it is: above 0, more
// for surer (a few lines of one script give about 1).
struct PageScript {
    QString name;
    double confidence = 0;
};

} // namespace qv
