/*
 * Builds the help window's text as a fresh list of topics, with the wording fixed here and the
 * outside addresses spliced in from the argument. The result holds its own copies, and
 * HelpTopic::filter can then narrow it without changing the order given here. That search reads
 * titles, paragraphs and bullets, so a spliced address can be found like any other word. Some
 * facts stand in two topics and have to change together: Ctrl+N and Ctrl+W are in "boards" and
 * "shortcuts", Ctrl+F in "search" and "shortcuts", Ctrl+Shift+R in "consultants" and "shortcuts".
 */
#include "domain/utilities/help_content.h"

namespace kelvra {

// Each entry fills HelpTopic by position: id, title, icon, paragraphs, bullets. The first three
// are all strings, so swapping them still compiles. Ids must stay distinct, as they serve as
// scroll targets. Neighbouring literals join with nothing between them, and only a comma starts a
// new paragraph or bullet: "building out " "the " "tree" needs its trailing spaces, and a lost
// comma merges two paragraphs silently. An empty {} in last place means no bullets. Every call
// builds and copies the whole list, so repeated filtering is cheaper on a list that is kept.
std::vector<HelpTopic> HelpContent::topics(const HelpAddresses& a) {
    // An alias for the many splices below, needed only during the call. Paths are appended
    // directly to the host, so "example.org" becomes "example.org/market"; a trailing slash would
    // double the slash, and an empty host would leave a bare "/market" and gaps in sentences.
    // Being a std::string, it also makes the + chains compile, since two literals cannot be added
    // to each other. The tool-server address gets no path and is shown as given, while the support
    // address is followed at once by a full stop. None of the four values is checked here.
    const std::string& host = a.websiteHost;
    return {
        {"boards",
         "Creating Boards",
         "square.stack.3d.up",
         {"A board (knowledge map) is a tree of concepts. Create one from File \u2192 New Knowledge Map "
          "(Ctrl+N) or "
          "the sidebar's + button.",
          "Each board has a root concept. Type a topic and the AI expands it into sub-concepts, building out "
          "the "
          "tree as you go."},
         {"New board: File \u2192 New Knowledge Map (Ctrl+N).",
          "Open + switch boards from the tab bar at the top.",
          "Close a board with File \u2192 Close Board (Ctrl+W) \u2014 it stays in your library.",
          "Lock the whole workspace behind your login password any time."}},
        {"concepts",
         "Expanding Concepts",
         "arrow.triangle.branch",
         {"Select a concept on the canvas, then choose Expand to ask the AI to generate its sub-concepts. "
          "Children "
          "appear on the canvas, connected to their parent.",
          "Pick a depth per expansion: Beginner (3\u20135 clear sub-concepts), Intermediate (5\u20138), or "
          "Advanced "
          "(8\u201320, expert-level). Regenerate re-runs expansion with fresh results; Quote Expand branches "
          "from a "
          "specific passage you select."},
         {"Expand: generate child concepts for the selected node.",
          "Regenerate: re-run the last generation with new output.",
          "Add a manual child to build the tree yourself.",
          "Merge, duplicate, or detach nodes from the detail panel.",
          "Version history keeps the last 20 versions per concept."}},
        {"chat",
         "Chat & AI Responses",
         "bubble.left.and.bubble.right",
         {"Open the Chat tab in the side panel to converse with the AI about the selected concept. The "
          "conversation "
          "is saved per concept, so your Q&A never gets lost in one endless feed.",
          "Shape every answer: five response styles (Short, Long and detailed, Many examples, Explain like "
          "I'm 5, "
          "Deep and professional), 27 languages plus Auto, and voice input (the mic button \u2014 "
          "transcription "
          "happens on-device)."},
         {"Styles and language are set globally in Settings \u2192 General.",
          "Weblinks: the AI can cite sources, embedded YouTube included."}},
        {"quiz-notes",
         "Quiz & Notes",
         "checkmark.circle",
         {"The Quiz tab in the side panel generates five self-check questions per concept. Grading happens "
          "locally "
          "\u2014 no AI call when you answer.",
          "The Notes tab holds your private notes for the selected concept. Notes are yours alone \u2014 "
          "they are "
          "never sent to the AI."},
         {}},
        {"media",
         "Video Generation",
         "video.fill",
         {"From any concept, generate a finished video tutorial with synchronized narration built in \u2014 "
          "powered "
          "by Sora, using your own OpenAI API key (BYOK).",
          "Videos render under the concept and can be published inside a course when you sell it on the "
          "Market."},
         {"Requires an OpenAI key in Settings \u2192 AI Provider.",
          "One generation task per concept \u2014 the same key powers chat and video."}},
        {"books",
         "Knowledge Books & Teach Me",
         "books.vertical",
         {"Upload a book or document to " + host +
              " and Kelvra embeds every chunk \u2014 so the AI answers from the actual text, not general "
              "knowledge.",
          "Teach Me then builds an interactive knowledge tree from the book's own content, and you can chat "
          "with "
          "it: ask what a chapter claimed, how two ideas connect, or for a summary."},
         {}},
        {"search", "Search", "magnifyingglass", {"Ctrl+F searches your workspace."}, {}},
        {"config",
         "Board Config & Skills",
         "slider.horizontal.3",
         {"Every board can override the global AI settings \u2014 open the config palette (bottom-left round "
          "button) to set the audience, response style defaults, and Act-as persona per board.",
          "Act as: pick one of 12 personas (Teacher, Socratic opponent, Industry expert\u2026) or write a "
          "Custom "
          "one, and the AI plays that role for the whole board. Skills are advanced opt-in prompt templates "
          "that "
          "shape AI output across every provider \u2014 choose their folder in Settings \u2192 General."},
         {"Board config: audience age/gender, style defaults, persona \u2014 synced with the board.",
          "Skills: one SKILL.md per skill in your skills folder; applies to every provider alike."}},
        {"providers",
         "AI Providers & Keys",
         "cpu",
         {"Generation runs on your own OpenAI API key (BYOK): add it once and every concept, answer and quiz "
          "uses "
          "it.",
          "The same key also powers Sora video generation. Keys are stored in your computer's keyring and go "
          "directly to the provider, never through us."},
         {"No key yet? Nothing can be generated until you add one.",
          "OpenAI: paste your API key in Settings \u2192 AI Provider.",
          "Pick the active provider + model in the same place."}},
        {"market",
         "Buying Courses",
         "cart",
         {"The Kelvra Market (" + host +
              "/market) is the public catalog: filter by category, price, and format (video, audio, text), "
              "read "
              "buyer reviews and star ratings, and check the course-contents tree before you buy.",
          "Pay securely with Stripe on the web \u2014 even as a guest. After purchase, courses import into "
          "THIS app "
          "with one click: My Courses lists everything you own with an Import button. You keep what you buy "
          "forever."},
         {"Wishlist and multi-course cart live on the website.",
          "30-day refunds if a course is broken or mismatches its description."}},
        {"selling",
         "Publishing & Selling",
         "briefcase",
         {"Turn any board into a course: curate which concepts to include, let the AI write the overview, "
          "generate "
          "videos where they help, then publish to the Market from the website's Start Selling flow.",
          "You set the price ($1\u2013$50) and keep 70% of every sale \u2014 Stripe Connect pays out to your "
          "bank. "
          "Your public creator profile shows everything you publish with your ratings."},
         {}},
        {"consultants",
         "Consultant Reviews",
         "seal.checkmark",
         {"For a flat $7.99 you can submit any AI-generated concept to a human consultant. They read it and "
          "publish "
          "a written review \u2014 what holds up, what's subtly wrong, what an expert would add \u2014 right "
          "next "
          "to the concept, with its own discussion thread.",
          "Are you an expert? Become a consultant from your profile on " + host +
              ", list your profession and domains, and earn per review. The Consultant Inbox window (File "
              "\u2192 "
              "Consultant Inbox\u2026, Ctrl+Shift+R) lists your requests with Accept, Decline, the "
              "1\u20135\u2605 + "
              "prose "
              "editor, and a live comment thread."},
         {"No consultant available for your topic? The request is declined and auto-refunded.",
          "Every published review also appears as an essay on the Kelvra Blog."}},
        {"community",
         "Community & Messages",
         "person.2",
         {"The community lives on " + host +
              ": the Forum (topics, replies, live notifications \u2014 search covers reply bodies too), the "
              "Members "
              "directory (browse everyone, open shops and consultant profiles), and direct messages between "
              "members.",
          "In the app, the bell shows your notifications \u2014 replies, likes, and messages \u2014 and "
          "links you "
          "straight to them."},
         {"Forum: " + host + "/forum. Members: " + host + "/members.",
          "Direct messages: open any member's card and press Message.",
          "Suggest a topic on the Market \u2014 creators build the most-wanted requests."}},
        {"mcp",
         "MCP: Let Your AI Find Courses",
         "sparkles",
         {"Kelvra publishes an MCP server \u2014 install it into ChatGPT, Claude, or Cursor (one URL, free, "
          "no "
          "account; full guide at " +
              host + "/mcp-install).",
          "From then on, just tell your AI \"I want to learn calculus\" \u2014 it searches the Kelvra "
          "catalog by "
          "itself and answers with ranked courses and prices."},
         {"Server URL: " + a.toolServerAddress,
          "Works with ChatGPT Connectors, " + a.assistantDomain + ", Cursor, and any MCP client."}},
        {"account",
         "Account",
         "person.crop.circle",
         {"One account works everywhere \u2014 the app and " + host + "."},
         {"Delete account wipes your profile, maps, and posts from the servers. Permanent."}},
        {"data",
         "Export, Import & Backups",
         "arrow.up.arrow.down.square",
         {"Your data is yours. Export the whole workspace to JSON (File \u2192 Export Workspace\u2026), a "
          "single map "
          "to PDF or Markdown, or import a workspace JSON to merge it in \u2014 imports support Undo.",
          "Auto-backup keeps rolling snapshots (every 10 edits, last 5). Browse and restore them in the "
          "Backups "
          "window (Help menu \u2192 Backups\u2026)."},
         {"Export Workspace (JSON): the whole library.", "Per-map PDF / Markdown: the selected branch only.",
          "Import Workspace (JSON): merge + undoable.", "Copy any concept as Markdown any time."}},
        {"getting-help",
         "Getting Help",
         "lifepreserver",
         {"Stuck? Click the chat button at the bottom-right of any page on " + host +
              " \u2014 live chat with the team (attach screenshots or PDFs), and the transcript is emailed "
              "to you "
              "when it ends.",
          "Set a secret question in Account \u2192 Security on the website and support can verify you "
          "instantly "
          "in chat."},
         {"Live chat: any page at " + host + ".", "Email: " + a.supportAddress + ".",
          "Full web help center: " + host + "/help."}},
        {"shortcuts",
         "Keyboard Shortcuts",
         "keyboard",
         {"Most commands have keyboard shortcuts. Here are the essentials."},
         {"Ctrl+N \u2014 New Knowledge Map", "Ctrl+W \u2014 Close Board", "Ctrl+F \u2014 Search",
          "Ctrl+E \u2014 Show/Hide the detail panel", "Ctrl+D \u2014 Duplicate the selected node",
          "Ctrl+Backspace \u2014 Delete the selected node", "Ctrl+Shift+R \u2014 Consultant Inbox",
          "Ctrl+1\u2026Ctrl+8 \u2014 Switch between open board tabs"}},
    };
}

}  // namespace kelvra
