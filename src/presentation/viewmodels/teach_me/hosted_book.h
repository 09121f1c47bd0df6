#pragma once
// A book of the user's hosted library, as the main window passes it from the "My Courses & Books"
// sheet to the Teach Me sheet. Only handed on, never read here.

#include <QMetaType>

#include "domain/repositories/knowledge_api.h"

namespace kelvra {

using HostedBook = KnowledgeAPI::MyBook;

}  // namespace kelvra

Q_DECLARE_METATYPE(kelvra::KnowledgeAPI::MyBook)
