#pragma once

#include "model/errors/EngineError.h"

namespace qv {

// A question a worker was given up on at its limit: the file kept its reader at work (or idle)
// that long, which a caller may tell apart from a file that does not read.
class QuestionTimeout : public EngineError {
public:
    explicit QuestionTimeout(QString log)
        : EngineError(QStringLiteral("This file couldn't be read"), std::move(log)) {}
};

} // namespace qv
