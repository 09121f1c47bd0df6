#pragma once

// The reactions between the shared models that no model knows of itself: what the canvas and the
// open boards do when the concept's model changes the board, and what follows a new board. The
// container makes one over its models and keeps it; the models outlive it.

#include "shared/uuid.h"

namespace kelvra {

class UsageEventLog;
class ConceptEditsModel;
class ConceptGenerationModel;
class ConceptMediaModel;
class CanvasViewportModel;
class GraphViewModel;
class SidebarViewModel;
class WorkspaceManager;
class WorkspaceTabModel;

class ModelReactions {
public:
    struct Models {
        ConceptGenerationModel& generation;
        ConceptMediaModel& media;
        ConceptEditsModel& edits;
        GraphViewModel& graph;
        CanvasViewportModel& viewport;
        WorkspaceManager& workspace;
        SidebarViewModel& sidebar;
        WorkspaceTabModel& tabs;
        UsageEventLog& analytics;
    };

    // Connects the concept's models to the canvas and the open boards: a change of the board's
    // nodes (an edit, a removed medium) reloads the canvas, a changed concept changes its one card, a
    // selection request
    // selects on the canvas, and a board to open becomes the active tab shown on the canvas.
    explicit ModelReactions(Models models);

    // A new board was made: records it, makes it the active tab, shows it on the canvas and reads
    // the library and the tab titles again.
    void boardCreated(const Uuid& boardId) const;

private:
    Models models_;
};

}  // namespace kelvra
