#pragma once

#include "domain/entities/enums.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

class ConceptEditsModel;
class ConceptGenerationModel;
class ConceptNotesModel;
class ConceptLoader;

// The models of the selected concept the detail panel and its tabs read and act on; each view
// follows the signals of the ones it shows. They must outlive the views.
struct DetailPanelModels {
    // The concept shown: its record, explanation, children and the banner's message.
    SelectedConcept& selection;
    // The panel's own state (path, selected tab, title draft).
    ConceptLoader& loader;
    // The concept's regeneration and whether a generation runs.
    ConceptGenerationModel& generation;
    ConceptQuizModel& quiz;
    ConceptNotesModel& notes;
    // Renames, the flag, and children added by hand.
    ConceptEditsModel& edits;
};

// Whether the Quiz tab is offered: quizzes on, a concept shown, and it expanded or flagged.
inline bool quizAvailable(const DetailPanelModels& models) {
    const auto& shown = models.selection.node();
    return models.quiz.quizzesEnabled() && shown &&
           (shown->state == NodeState::expanded || shown->state == NodeState::flagged);
}

}  // namespace kelvra
