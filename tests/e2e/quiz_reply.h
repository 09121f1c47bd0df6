#pragma once

#include <string>

#include "shared/json_read.h"

namespace kelvra::test {

// A chat reply holding a valid quiz of `count` questions, each answered by its second option.
inline std::string quizReply(int count) {
    Json questions = Json::array();
    for (int i = 1; i <= count; ++i)
        questions.push_back({{"stem", "Question " + std::to_string(i) + "?"},
                             {"options", {"A", "B", "C", "D"}},
                             {"correctIndex", 1},
                             {"explanation", "Because."}});
    return Json{{"questions", questions}}.dump();
}

}  // namespace kelvra::test
