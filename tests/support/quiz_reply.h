#pragma once

#include <string>
#include <vector>

#include "shared/json_read.h"

namespace kelvra::test {

// A chat reply holding a valid quiz of `count` questions ("<stemPrefix>1?", …), each answered by its
// second option.
inline std::string quizReply(int count, const std::string& stemPrefix = "Question ",
                             const std::vector<std::string>& options = {"A", "B", "C", "D"}) {
    Json questions = Json::array();
    for (int i = 1; i <= count; ++i)
        questions.push_back({{"stem", stemPrefix + std::to_string(i) + "?"},
                             {"options", options},
                             {"correctIndex", 1},
                             {"explanation", "Because."}});
    return Json{{"questions", questions}}.dump();
}

}  // namespace kelvra::test
