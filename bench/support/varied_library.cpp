/*
 * Generates boards whose titles, prose, links, chat turns and notes vary from node to node, and
 * writes them to a store. A seeded generator picks the words, and one is made per board, so a
 * board's text depends on its number and size and not on the boards built before it. Which nodes
 * get content, a link, a video, a chat or a note follows from the node's index alone. The filling
 * function splits the wanted number of concepts into boards, writes each through the repositories
 * and counts the videos.
 */
#include "support/varied_library.h"

#include <array>
#include <chrono>
#include <string_view>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "support/bench_store.h"

namespace kelvra::bench {

namespace {

// Words are picked by a draw modulo the array size, so reordering or resizing the list changes the
// generated text for every seed. The accented entries put multi-byte UTF-8 into titles and prose.
constexpr std::array<std::string_view, 240> kWords = {
    "energy",      "light",      "cell",      "membrane",    "protein",     "enzyme",     "water",
    "carbon",      "oxygen",     "river",     "mountain",    "climate",     "ocean",      "current",
    "pressure",    "volume",     "density",   "force",       "motion",      "gravity",    "orbit",
    "planet",      "star",       "galaxy",    "telescope",   "spectrum",    "wave",       "particle",
    "atom",        "molecule",   "bond",      "reaction",    "catalyst",    "solution",   "acid",
    "base",        "salt",       "crystal",   "mineral",     "rock",        "soil",       "root",
    "leaf",        "flower",     "seed",      "forest",      "species",     "habitat",    "predator",
    "prey",        "population", "gene",      "chromosome",  "inheritance", "mutation",   "evolution",
    "fossil",      "record",     "empire",    "kingdom",     "republic",    "treaty",     "trade",
    "route",       "market",     "price",     "supply",      "demand",      "labour",     "capital",
    "industry",    "revolution", "reform",    "election",    "law",         "court",      "right",
    "citizen",     "language",   "grammar",   "syllable",    "poem",        "novel",      "chapter",
    "author",      "character",  "theme",     "symbol",      "painting",    "colour",     "shadow",
    "perspective", "melody",     "rhythm",    "harmony",     "scale",       "chord",      "number",
    "fraction",    "equation",   "function",  "graph",       "slope",       "limit",      "series",
    "proof",       "theorem",    "angle",     "triangle",    "circle",      "vector",     "matrix",
    "probability", "sample",     "average",   "variance",    "model",       "algorithm",  "memory",
    "network",     "signal",     "circuit",   "voltage",     "resistance",  "magnet",     "engine",
    "machine",     "lever",      "pulley",    "bridge",      "tower",       "city",       "village",
    "harvest",     "famine",     "disease",   "vaccine",     "immune",      "blood",      "heart",
    "lung",        "brain",      "nerve",     "muscle",      "bone",        "skin",       "sleep",
    "habit",       "emotion",    "attention", "learning",    "practice",    "teacher",    "student",
    "question",    "answer",     "argument",  "evidence",    "experiment",  "hypothesis", "theory",
    "method",      "measure",    "error",     "pattern",     "structure",   "system",     "process",
    "change",      "cycle",      "balance",   "growth",      "decline",     "origin",     "history",
    "culture",     "belief",     "ritual",    "festival",    "journey",     "border",     "coast",
    "island",      "desert",     "glacier",   "volcano",     "earthquake",  "storm",      "season",
    "early",       "late",       "simple",    "complex",     "small",       "large",      "rapid",
    "slow",        "ancient",    "modern",    "central",     "local",       "global",     "natural",
    "hidden",      "visible",    "common",    "rare",        "stable",      "fragile",    "warm",
    "cold",        "bright",     "dark",      "careful",     "curious",     "strong",     "gentle",
    "café",        "naïve",      "Ångström",  "µm",          "CO₂",         "façade",     "résumé",
    "Schrödinger", "Zürich",     "jalapeño",  "smörgåsbord", "crème",       "São",        "Kraków",
    "first",       "second",     "third",     "final",
};

constexpr std::array<std::string_view, 12> kLinkers = {
    "because", "although", "so that", "while", "which means", "and then",
    "but",     "unless",   "as",      "when",  "whereas",     "until",
};

// A small, fast generator (splitmix64): the same seed gives the same text.
class Words {
public:
    explicit Words(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int between(int low, int high) {
        // Both ends are included: between(2, 6) takes next() % 5, which is 0 to 4, and adds 2.
        // `high` must not be below `low`; one below would make the divisor zero.
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    std::string_view word() { return kWords[next() % kWords.size()]; }

    std::string title() {
        const int count = between(2, 6);
        std::string out;
        for (int i = 0; i < count; ++i) {
            if (i) out += ' ';
            std::string w(word());
            // The first word is capitalised without using up a draw, later ones with a chance of
            // one in three. Only ASCII a to z is changed, by subtracting 32 ('l' is 108, 'L' is
            // 76); a word such as "Ångström" starts with a byte outside that range and stays
            // whole.
            if ((i == 0 || next() % 3 == 0) && w[0] >= 'a' && w[0] <= 'z')
                w[0] = static_cast<char>(w[0] - 32);
            out += w;
        }
        return out;
    }

    // Appends to `out` without clearing it, so that prose() can string sentences and list items
    // together in one buffer.
    void sentence(std::string& out) {
        const int count = between(6, 22);
        for (int i = 0; i < count; ++i) {
            // About half of the sentences get a comma and a linking word in the middle: with 10
            // words the only candidate is the gap before index 5. As a sentence has at least 6
            // words, the middle is never the first word.
            if (i)
                out += (i == count / 2 && next() % 2)
                           ? std::string(", ") + std::string(kLinkers[next() % kLinkers.size()]) + " "
                           : std::string(" ");
            std::string w(word());
            if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
            // One word in 17 on average is bold and one in 17 italic, as Markdown. The capital is
            // set beforehand, while w[0] is still a letter and not an asterisk.
            const auto style = next() % 17;
            if (style == 0) {
                out += "**" + w + "**";
            } else if (style == 1) {
                out += "*" + w + "*";
            } else {
                out += w;
            }
        }
        out += next() % 9 == 0 ? "?" : ".";
    }

    std::string prose() {
        std::string out;
        const int paragraphs = between(1, 3);
        for (int p = 0; p < paragraphs; ++p) {
            if (p) out += "\n\n";
            // About one block in five is a bullet list instead of a paragraph. The blank line
            // added before each later block keeps Markdown from running the two together.
            if (next() % 5 == 0) {
                const int items = between(2, 4);
                for (int i = 0; i < items; ++i) {
                    if (i) out += '\n';
                    out += "- ";
                    sentence(out);
                }
                continue;
            }
            const int sentences = between(2, 5);
            for (int s = 0; s < sentences; ++s) {
                if (s) out += ' ';
                sentence(out);
            }
        }
        return out;
    }

private:
    std::uint64_t state_;
};

// With the remainders tested below, a board of 2,000 gets 20 videos (nodes 50, 150 up to 1950),
// 200 nodes with a question and a reply, and 100 notes.
constexpr int kVideoEvery = 100;
constexpr int kTurnEvery = 10;
constexpr int kNoteEvery = 20;

}  // namespace

VariedBoard makeVariedBoard(int board, int concepts, const std::function<std::string(int n)>& videoAddress) {
    if (concepts <= 0) concepts = kNodesPerBoard;
    // All text of the board comes from this one sequence, so adding or dropping a draw anywhere in
    // the loop changes everything generated after it. The ids of the chat turns are random and
    // differ between runs.
    Words words(0xC0FFEEULL + static_cast<std::uint64_t>(board) * 7919ULL);
    const TimePoint start = boardStart() + std::chrono::hours(board);
    VariedBoard out;
    out.nodes.reserve(static_cast<std::size_t>(concepts));
    for (int i = 0; i < concepts; ++i) {
        std::optional<Uuid> parent;
        std::int64_t depth = 0;
        if (i > 0) {
            // Same tree shape as the plain boards: node 13 gives (13 - 1) / 6 = 2, so it hangs
            // under node 2, one level deeper.
            const NodeInfo& p = out.nodes[static_cast<std::size_t>((i - 1) / kChildrenPerNode)];
            parent = p.id;
            depth = p.depth + 1;
        }
        NodeInfo n = NodeInfo::makeNew(words.title(), parent, depth, start + std::chrono::seconds(i));
        // Three nodes in four are expanded with prose; nodes 3, 7, 11 and so on stay without
        // content and carry only a hint. Video and note nodes leave a remainder of 2 when divided
        // by 4, so they always fall on expanded ones.
        if (i % 4 != 3) {
            n.content = words.prose();
            n.state = NodeState::expanded;
            n.generationLevel = ExpansionLevel::intermediate;
            n.iconName = "leaf";
        } else {
            n.previewHint = words.title();
        }
        if (i % 7 == 0)
            n.links = {
                ConceptLink{"https://en.example.org/wiki/" + std::to_string(board) + "/" + std::to_string(i),
                            words.title(), "Wiki"}};
        if (i % kVideoEvery == kVideoEvery / 2) {
            // Numbers the videos across the library, 20 to a full board: node 350 of board 2 gives
            // 2 * 20 + 3 = 43. The numbers stay unique only while no board is larger than
            // kNodesPerBoard.
            const int nth = board * (kNodesPerBoard / kVideoEvery) + i / kVideoEvery;
            n.videoTutorialURL = videoAddress ? videoAddress(nth)
                                              : "file:///nonexistent/video/" + std::to_string(nth) + ".mp4";
            n.videoStatus = MediaStatus::ready;
        }
        if (i % kTurnEvery == 1) {
            // Turns are timed after the last concept of the board, and the reply one second after
            // its question: with 2,000 concepts, node 1 gets seconds 2002 and 2003 and node 11
            // gets 2022 and 2023.
            out.turns.push_back({Uuid::random(),
                                 n.id,
                                 ChatRole::user,
                                 words.title() + "?",
                                 start + std::chrono::seconds(concepts + 2 * i),
                                 {}});
            std::string reply;
            words.sentence(reply);
            out.turns.push_back({Uuid::random(),
                                 n.id,
                                 ChatRole::assistant,
                                 std::move(reply),
                                 start + std::chrono::seconds(concepts + 2 * i + 1),
                                 {}});
        }
        if (i % kNoteEvery == 2) {
            std::string note;
            words.sentence(note);
            out.notes.emplace_back(n.id, std::move(note));
        }
        // Comes last because the turns and notes above still read n.id, and the node is moved from
        // here.
        out.nodes.push_back(std::move(n));
    }
    return out;
}

int fillVariedLibrary(const std::shared_ptr<PersistenceController>& store, int concepts,
                      const std::function<std::string(int n)>& videoAddress) {
    SqliteNodeRepository nodes(store);
    SqliteGraphRepository graphs(store);
    SqliteChatRepository chats(store);
    SqliteNoteRepository notes(store);
    int videos = 0;
    for (int board = 0; concepts > 0; ++board) {
        // The last board takes what is left: 4,500 concepts make boards of 2,000, 2,000 and 500. A
        // count of zero or less writes nothing and returns 0.
        const int size = std::min(concepts, kNodesPerBoard);
        VariedBoard made = makeVariedBoard(board, size, videoAddress);
        // As only the last board can be short, the numbers given to `videoAddress` run without
        // gaps from 0 to one less than the result: 4,500 concepts use 0 to 44 and return 45.
        for (const NodeInfo& n : made.nodes) videos += n.videoTutorialURL ? 1 : 0;
        // Nodes are written ahead of the turns, the notes and the graph, which all refer to them
        // by id.
        nodes.bulkCreateNodes(made.nodes);
        chats.bulkCreate(made.turns);
        notes.upsertAll(made.notes);
        const NodeInfo& root = made.nodes.front();
        graphs.createGraph(KnowledgeGraphInfo::makeNew(root.id, root.title, root.createdAt));
        concepts -= size;
    }
    return videos;
}

}  // namespace kelvra::bench
