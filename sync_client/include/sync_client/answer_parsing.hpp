#pragma once
// How many bytes of agent answers and package catalogues were parsed on the application's
// main thread and how many elsewhere, since the program started. Large answers are parsed on
// a worker, so a list of megabytes never holds the UI thread; these counts show where the
// work went.
#include <cstdint>

namespace sync_client {

struct AnswerBytesParsed {
    std::int64_t onMainThread = 0;
    std::int64_t elsewhere = 0;
};

AnswerBytesParsed answerBytesParsed();

}  // namespace sync_client
