#pragma once

#include "domain/entities/enum_names.h"

namespace kelvra {

// The kinds of usage event the local usage log keeps; each is stored only under its name:
// "app_launched", "graph_created", "node_expanded", "node_deleted", "chat_message",
// "export_workspace", "export_pdf", "login", "logout", "memory_eviction".
enum class AnalyticsEvent {
    appLaunched,
    graphCreated,
    nodeExpanded,
    nodeDeleted,
    chatMessage,
    exportWorkspace,
    exportPDF,
    login,
    logout,
    memoryEviction,
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::AnalyticsEvent, "app_launched", "graph_created", "node_expanded", "node_deleted",
                  "chat_message", "export_workspace", "export_pdf", "login", "logout", "memory_eviction");
