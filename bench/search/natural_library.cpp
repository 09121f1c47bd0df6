/*
 * Makes boards of generated English-like text, so that a search has a vocabulary with common,
 * uncommon and rare words to work on. Each board takes one subject and its own seeded random
 * stream; a writer draws words from the subject's terms and the shared lists and sets them into
 * fixed sentence forms. The board generator calls back for each node to have its title and content
 * filled in, and the finished board then goes to the caller's function. A few fixed nodes also get
 * a rare phrase or word. All draws for a board share one stream, so their order is part of the
 * result.
 */
#include "search/natural_library.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "support/bench_store.h"

namespace kelvra::bench {
namespace {

using Words = std::vector<std::string_view>;

// The subjects of the boards, each with its own terms.
struct Subject {
    // Views of string literals, which live as long as the program, so nothing here owns or copies
    // text.
    std::string_view name;
    Words terms;
};

// Built on the first call and never changed after, so references to its subjects stay good for the
// whole run. Order matters twice: a board picks its subject by position and borrows from the one
// that follows, and terms near the front of a list are drawn more often than those near its end.
// Inserting or moving an entry therefore changes the text of many boards.
const std::vector<Subject>& subjects() {
    static const std::vector<Subject> all = {
        {"Cell biology",
         {"photosynthesis",  "chloroplast",     "mitochondria", "membrane",       "ribosome",  "enzyme",
          "protein folding", "cell division",   "nucleus",      "cytoplasm",      "osmosis",   "diffusion",
          "DNA replication", "gene expression", "meiosis",      "mitosis",        "cell wall", "vacuole",
          "metabolism",      "respiration",     "stem cell",    "signal pathway", "receptor",  "hormone"}},
        {"Astronomy",
         {"galaxy",
          "nebula",
          "supernova",
          "black hole",
          "orbit",
          "comet",
          "asteroid",
          "telescope",
          "redshift",
          "dark matter",
          "exoplanet",
          "solar wind",
          "star cluster",
          "pulsar",
          "quasar",
          "gravity",
          "light year",
          "eclipse",
          "moon phase",
          "planet formation",
          "cosmic background",
          "spectrum",
          "parallax",
          "neutron star"}},
        {"Chemistry", {"molecule",         "atom",           "covalent bond",
                       "ionic bond",       "catalyst",       "reaction rate",
                       "equilibrium",      "acid",           "base",
                       "oxidation",        "reduction",      "polymer",
                       "isotope",          "electron shell", "periodic table",
                       "solvent",          "solution",       "crystal lattice",
                       "enthalpy",         "entropy",        "titration",
                       "organic compound", "alkane",         "phosphate"}},
        {"World history",
         {"empire",      "revolution",   "treaty",    "dynasty",   "trade route",    "monarchy",
          "republic",    "parliament",   "colony",    "migration", "industrial age", "renaissance",
          "reformation", "crusade",      "silk road", "feudalism", "city state",     "constitution",
          "civil war",   "independence", "archive",   "chronicle", "harbour town",   "guild"}},
        {"Computing", {"algorithm",        "compiler",        "data structure",
                       "hash table",       "binary tree",     "operating system",
                       "network protocol", "database index",  "cache",
                       "memory model",     "thread",          "scheduler",
                       "encryption",       "recursion",       "sorting",
                       "graph search",     "virtual machine", "file system",
                       "interpreter",      "bytecode",        "regular expression",
                       "file upload",      "version control", "unit testing"}},
        {"Music",
         {"melody",   "harmony",       "rhythm",       "chord",          "musical scale", "tempo",
          "symphony", "sonata",        "counterpoint", "orchestra",      "timbre",        "overtone",
          "cadence",  "improvisation", "notation",     "key signature",  "interval",      "fugue",
          "opera",    "choir",         "percussion",   "string quartet", "syncopation",   "modulation"}},
        {"Economics",
         {"inflation",    "market",      "supply",      "demand",        "interest rate", "trade deficit",
          "currency",     "tariff",      "monopoly",    "labour market", "productivity",  "recession",
          "central bank", "tax policy",  "public debt", "exchange rate", "price index",   "investment",
          "savings",      "consumption", "competition", "subsidy",       "budget",        "wage"}},
        {"Geology",
         {"plate tectonics", "volcano", "earthquake", "sediment",         "erosion",    "mineral",
          "granite",         "basalt",  "limestone",  "fossil record",    "magma",      "crust",
          "mantle",          "glacier", "fault line", "rock cycle",       "weathering", "canyon",
          "river delta",     "aquifer", "stratum",    "metamorphic rock", "lava flow",  "continental drift"}},
        {"Medicine", {"vaccine",      "antibody",        "immune response", "diagnosis",    "symptom",
                      "infection",    "antibiotic",      "blood pressure",  "heart rhythm", "nervous system",
                      "inflammation", "dosage",          "clinical trial",  "surgery",      "anaesthesia",
                      "epidemic",     "pathogen",        "therapy",         "recovery",     "nutrition",
                      "insulin",      "kidney function", "lung capacity",   "bone density"}},
        {"Linguistics", {"phoneme",  "morpheme",    "syntax",       "grammar",        "vocabulary",
                         "dialect",  "accent",      "sound change", "word order",     "verb tense",
                         "loanword", "etymology",   "semantics",    "pragmatics",     "writing system",
                         "alphabet", "syllable",    "intonation",   "sign language",  "pidgin",
                         "creole",   "translation", "bilingualism", "language family"}},
        {"Mathematics",
         {"prime number", "equation",        "function",   "derivative", "integral",   "matrix",
          "vector space", "probability",     "statistics", "geometry",   "triangle",   "polynomial",
          "logarithm",    "infinite series", "proof",      "theorem",    "set theory", "topology",
          "symmetry",     "graph theory",    "limit",      "fraction",   "algebra",    "calculus"}},
        {"Ecology",
         {"ecosystem",       "food chain",       "predator",     "prey",           "habitat",
          "biodiversity",    "pollination",      "wetland",      "coral reef",     "rainforest",
          "migration route", "invasive species", "carbon cycle", "nitrogen cycle", "soil",
          "decomposer",      "population",       "niche",        "succession",     "keystone species",
          "drought",         "wildfire",         "river basin",  "grassland"}},
        {"Engineering", {"bridge",   "beam",     "load",          "gear",
                         "lever",    "turbine",  "engine",        "piston",
                         "friction", "torque",   "circuit",       "voltage",
                         "resistor", "sensor",   "feedback loop", "material strength",
                         "welding",  "concrete", "steel frame",   "hydraulic press",
                         "pulley",   "bearing",  "vibration",     "thermostat"}},
        {"Philosophy", {"ethics",     "logic",         "knowledge",   "truth",         "virtue",
                        "free will",  "consciousness", "argument",    "paradox",       "belief",
                        "justice",    "causation",     "identity",    "perception",    "reason",
                        "duty",       "happiness",     "meaning",     "language game", "thought experiment",
                        "scepticism", "empiricism",    "rationalism", "dialectic"}},
        {"Art history",
         {"fresco",           "portrait",   "perspective", "sculpture", "baroque",  "impressionism",
          "landscape",        "still life", "pigment",     "canvas",    "mosaic",   "engraving",
          "gothic cathedral", "modernism",  "abstraction", "patron",    "workshop", "etching",
          "watercolour",      "altarpiece", "symbolism",   "realism",   "tapestry", "woodcut"}},
    };
    return all;
}

// This list and those below are filled during static initialisation, so the library has to be made
// from main or later. Position sets frequency: of these 64 adjectives the first comes in 127 of
// 4,096 draws on average and the last in 1.
const Words kAdjectives = {
    "small",     "large",     "early",       "late",       "common",   "rare",     "simple",  "complex",
    "central",   "local",     "global",      "stable",     "rapid",    "slow",     "modern",  "ancient",
    "natural",   "formal",    "visible",     "hidden",     "careful",  "basic",    "useful",  "strong",
    "weak",      "dense",     "thin",        "bright",     "dark",     "warm",     "cold",    "open",
    "major",     "minor",     "similar",     "different",  "regular",  "random",   "typical", "unusual",
    "important", "familiar",  "precise",     "rough",      "steady",   "sudden",   "gradual", "broad",
    "narrow",    "deep",      "shallow",     "new",        "old",      "single",   "double",  "main",
    "secondary", "practical", "theoretical", "surprising", "delicate", "balanced", "uneven",  "lasting"};

// All in the third person singular, since the sentence forms put a singular subject before them
// and never inflect the word. Entries of two words, such as "depends on", work the same way.
const Words kVerbs = {"explains",  "shows",    "describes",  "changes",  "shapes",    "controls", "measures",
                      "links",     "supports", "follows",    "reveals",  "limits",    "produces", "reduces",
                      "increases", "affects",  "depends on", "leads to", "builds",    "holds",    "carries",
                      "moves",     "stores",   "releases",   "connects", "separates", "combines", "compares",
                      "predicts",  "records",  "tests",      "models",   "defines",   "extends",  "replaces",
                      "protects",  "absorbs",  "reflects",   "balances", "drives",    "guides",   "forms",
                      "breaks",    "keeps",    "turns",      "becomes",  "remains",   "appears",  "grows",
                      "falls",     "rises",    "matters",    "works",    "acts",      "begins",   "ends",
                      "returns",   "spreads",  "joins",      "varies"};

// "upstream" stands last of 21 on purpose of frequency: it is drawn about once in 441 adverbs. A
// word added after it would take over that place and make it more common.
const Words kAdverbs = {"often",    "usually", "sometimes", "rarely",    "quickly",  "slowly",    "clearly",
                        "mostly",   "nearly",  "partly",    "largely",   "directly", "gradually", "simply",
                        "strongly", "widely",  "closely",   "naturally", "finally",  "also",      "upstream"};

// Common words that turn up on boards of every subject. "upload" is the last of 82 and comes about
// once in 6,724 noun draws, while "file upload" is also a computing term. Some words, such as
// "limit", are in another list too, so a word's frequency can't be read from one list alone.
const Words kNouns = {"process",  "system",    "pattern",     "structure", "energy",   "change",  "example",
                      "idea",     "model",     "method",      "result",    "question", "answer",  "form",
                      "part",     "surface",   "layer",       "source",    "effect",   "cause",   "reason",
                      "rule",     "limit",     "scale",       "range",     "period",   "stage",   "level",
                      "balance",  "signal",    "flow",        "network",   "measure",  "history", "theory",
                      "practice", "tradition", "material",    "tool",      "record",   "map",     "image",
                      "sample",   "group",     "field",       "region",    "boundary", "cycle",   "rate",
                      "step",     "path",      "view",        "point",     "line",     "shape",   "weight",
                      "distance", "pressure",  "temperature", "light",     "water",    "air",     "heat",
                      "time",     "space",     "motion",      "growth",    "loss",     "value",   "cost",
                      "risk",     "trade",     "language",    "number",    "plants",   "cells",   "animals",
                      "people",   "students",  "cities",      "machines",  "upload"};

// Drawn evenly, unlike the lists above, so the order of these has no effect on how common each one
// is.
const Words kPrepositions = {"in",      "on",      "with",  "by",   "for",    "from",  "into",
                             "through", "between", "under", "over", "during", "after", "before"};

// The only words in the sentences with accented letters or an apostrophe. They are used as they
// stand at the start of a sentence, so each must already begin with its capital.
const Words kNames = {"Okafor",   "Lindqvist", "Moreau",  "Tanaka", "Haddad",   "Kowalski", "Petrov",
                      "Silva",    "Nakamura",  "Fischer", "Duarte", "O'Neill",  "Varga",    "Mensah",
                      "Castillo", "Gödel",     "Fréchet", "Dvořák", "Ångström", "Øresund",  "Müller"};

const Words kUnits = {"percent", "metres", "years", "degrees", "times", "kilograms", "hours"};

// The same numbers on every run and every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Unsigned arithmetic wraps at 64 bits, which is defined behaviour and part of the method.
        // The increment is odd, so the state passes through all 64-bit values before it repeats;
        // the shifts and multiplications then scatter neighbouring states, which keeps boards with
        // nearby seeds from looking alike.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. A plain remainder is used instead of a standard distribution, whose
    // results may differ between library implementations. n must not be zero, so the word lists
    // must not be empty.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Words early in a list come more often (roughly as words of a language do).
    std::string_view skewed(const Words& from) {
        // The smaller of two even draws leans towards the front. For a list of 24 terms, index 0
        // wins unless both draws miss it, 47 times in 576, while index 23 needs both draws to hit
        // it, 1 time in 576. Two draws are used up for each word.
        const std::size_t a = below(from.size()), b = below(from.size());
        return from[a < b ? a : b];
    }
    std::string_view any(const Words& from) { return from[below(from.size())]; }

private:
    std::uint64_t state_;
};

// Raises only a plain a to z in the first byte. "DNA replication" stays as it is, an empty word
// comes back empty, and a first letter of several UTF-8 bytes is left whole.
std::string capitalised(std::string_view word) {
    std::string s(word);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Turns random draws into titles and explanations. It holds references only, so both subjects and
// the random source must outlive it, and each call moves the shared source on: the same method
// called twice gives different words.
class Writer {
public:
    Writer(const Subject& subject, const Subject& neighbour, Random& random)
        : subject_(subject), neighbour_(neighbour), r_(random) {}

    // One term in eight comes from the neighbour, drawn evenly; the others come from the board's
    // own subject with the front of the list favoured. Boards of adjacent subjects thus share some
    // vocabulary, and a search for a term can match outside its own subject.
    std::string term() {
        // Now and then a board borrows a term from a neighbouring subject.
        return std::string(r_.below(8) == 0 ? r_.any(neighbour_.terms) : r_.skewed(subject_.terms));
    }
    std::string adjective() { return std::string(r_.skewed(kAdjectives)); }
    std::string verb() { return std::string(r_.skewed(kVerbs)); }
    std::string adverb() { return std::string(r_.skewed(kAdverbs)); }
    std::string noun() { return std::string(r_.skewed(kNouns)); }
    std::string preposition() { return std::string(r_.any(kPrepositions)); }

    // Ten forms, equally likely. Each helper call is a new draw, so "and" can join a term to
    // itself. Only the first word is capitalised, except where the form begins with a fixed word.
    // The numbered form ends in 2 to 41.
    std::string title() {
        switch (r_.below(10)) {
            case 0:
                return capitalised(term());
            case 1:
                return capitalised(term()) + " and " + term();
            case 2:
                return capitalised(adjective()) + " " + term();
            case 3:
                return "The " + noun() + " of " + term();
            case 4:
                return capitalised(term()) + " " + preposition() + " " + noun();
            case 5:
                return "How " + term() + " " + verb() + " " + noun();
            case 6:
                return capitalised(term()) + ": " + adjective() + " " + noun();
            case 7:
                return "Why " + term() + " " + verb();
            case 8:
                return capitalised(term()) + " " + std::to_string(2 + r_.below(40));
            default:
                return capitalised(adjective()) + " " + noun() + " " + preposition() + " " + term();
        }
    }

    // Picks one of fourteen forms with equal chance. Adding or removing a form changes the
    // remainder taken here, and with it all the later text of the board, as the following draws
    // then serve other purposes.
    std::string sentence() {
        switch (r_.below(14)) {
            case 0:
                return "The " + adjective() + " " + term() + " " + adverb() + " " + verb() + " the " +
                       noun() + " of " + term() + ".";
            case 1:
                return "In " + term() + ", a " + adjective() + " " + noun() + " " + verb() + " the " +
                       adjective() + " " + noun() + ".";
            case 2:
                return capitalised(term()) + " " + verb() + " how " + term() + " " + verb() + " " +
                       preposition() + " the " + noun() + ".";
            case 3:
                return "Because the " + noun() + " is " + adjective() + ", " + term() + " " + adverb() + " " +
                       verb() + " " + preposition() + " a " + adjective() + " " + noun() + ".";
            case 4:
                return "A " + adjective() + " " + noun() + " of " + term() + " " + verb() + " the " + noun() +
                       ", which " + verb() + " its " + noun() + ".";
            case 5:
                return "This " + verb() + " why " + term() + " and " + term() + " are " + adverb() + " " +
                       adjective() + ".";
            case 6:
                // The amount runs from 2 to 901, so the plural units fit.
                return "For example, the " + noun() + " " + preposition() + " " + term() + " " + verb() +
                       " " + std::to_string(2 + r_.below(900)) + " " + std::string(r_.any(kUnits)) + ".";
            case 7:
                return "Researchers " + adverb() + " compare " + term() + " with " + term() + " when the " +
                       noun() + " is " + adjective() + ".";
            case 8:
                return "Without " + term() + ", the " + noun() + " would be " + adjective() + " and " +
                       adjective() + ".";
            case 9:
                // Years run from 1500 to 2019.
                return std::string(r_.any(kNames)) + " first described the " + noun() + " of " + term() +
                       " in " + std::to_string(1500 + r_.below(520)) + ".";
            case 10:
                return "It is " + adjective() + " to think of " + term() + " as a " + noun() + " that " +
                       verb() + " the " + noun() + ".";
            case 11:
                return "Over a " + adjective() + " " + noun() + ", " + term() + " " + verb() + " the " +
                       noun() + " and " + verb() + " " + preposition() + " the " + noun() + ".";
            case 12:
                // A second draw splits this form in two, so the question and the quoted statement
                // each come about once in 28 sentences. The quotation marks and the dash are not
                // ASCII, so byte offsets and character offsets in the text can differ.
                return r_.below(2) ? "What " + verb() + " the " + noun() + " of " + term() + "?"
                                   : "The \u201C" + term() + "\u201D of a " + noun() + " is " + adjective() +
                                         " \u2014 it " + verb() + " the " + noun() + ".";
            default:
                return "Several " + noun() + "s (" + term() + ", " + term() + " and " + term() + ") " +
                       verb() + " the same " + noun() + ".";
        }
    }

    // Two to four paragraphs of three to five sentences each, so a text has between 6 and 20
    // sentences. Each paragraph draws its own sentence count just before it is written.
    std::string explanation() {
        std::string text;
        const std::size_t paragraphs = 2 + r_.below(3);
        for (std::size_t p = 0; p < paragraphs; ++p) {
            // Separators go before all items but the first, so the text ends directly on
            // punctuation and a rare sentence can be added with a single space.
            if (p) text += "\n\n";
            const std::size_t sentences = 3 + r_.below(3);
            for (std::size_t s = 0; s < sentences; ++s) {
                if (s) text += ' ';
                text += sentence();
            }
        }
        return text;
    }

private:
    const Subject& subject_;
    const Subject& neighbour_;
    Random& r_;
};

}  // namespace

// Calls the given function once for each board, in order from 0, before the next one is made, so
// only one board is held here at a time. The vector is gone after the call, and the receiver must
// copy what it wants to keep. A count of zero or less makes no boards.
void makeNaturalLibrary(
    int boards, const std::function<void(const std::vector<NodeInfo>&, const std::string& title)>& add) {
    const auto& all = subjects();
    // Where the rare texts go: (board, concept).
    const std::array<std::pair<int, int>, 2> rarePhrase = {{{11, 333}, {37, 1777}}};
    // A place counts only if its board is made: 10 boards give the rare word three times, on
    // boards 1, 5 and 9, and the rare phrase not at all. It takes at least 49 boards to include
    // every place in both lists.
    const std::array<std::pair<int, int>, 7> rareWord = {
        {{1, 10}, {5, 900}, {9, 1999}, {20, 4}, {26, 1200}, {33, 77}, {48, 1500}}};
    for (int b = 0; b < boards; ++b) {
        // Seeding from the board number makes a board's draws independent of how many boards are
        // asked for. Board 0 starts from 0x5EED (24301) and board 1 from 32220.
        Random random(0x5EEDu + static_cast<std::uint64_t>(b) * 7919u);
        const Subject& subject = all[static_cast<std::size_t>(b) % all.size()];
        // The remainder wraps both choices: with 15 subjects, board 14 is art history and borrows
        // from cell biology at the front of the list.
        Writer writer(subject, all[(static_cast<std::size_t>(b) + 1) % all.size()], random);
        auto board = makeBushyBoard(b, boardStart(), [&](NodeInfo& n, int i) {
            // The first node is the root and takes the bare subject name without a title draw. For
            // the rest the title is drawn before the explanation, and swapping the two would
            // change both.
            n.title = i == 0 ? std::string(subject.name) : writer.title();
            std::string text = writer.explanation();
            for (const auto& [pb, pi] : rarePhrase) {
                // The phrase is added after all draws for the node, so moving a rare place leaves
                // the generated text around it unchanged.
                if (pb == b && pi == i)
                    text += " The " + std::string(kRarePhrase) + " of the records came last.";
            }
            for (const auto& [wb, wi] : rareWord) {
                if (wb == b && wi == i)
                    text += " A " + std::string(kRareWord) + " has order without repetition.";
            }
            n.content = std::move(text);
        });
        // The number tells boards of one subject apart: board 0 is "Cell biology 1", board 15 is
        // "Cell biology 2" and board 37 is "Geology 3".
        add(board, std::string(subject.name) + " " + std::to_string(b / static_cast<int>(all.size()) + 1));
    }
}

}  // namespace kelvra::bench
