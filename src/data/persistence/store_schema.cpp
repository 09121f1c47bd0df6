#include "data/persistence/store_schema.h"

namespace kelvra::store_schema {

// Column conventions: identifiers are canonical upper-case UUID text; dates are integers of
// nanoseconds since 1970-01-01 UTC; flags are 0 or 1; JSON values are UTF-8 text (blobs for
// the quiz data). Every column may be NULL: readers decide what an absent value means. No
// uniqueness constraint on `id`: the repositories look for an existing row before inserting.
const std::vector<std::string_view>& migrations() {
    static const std::vector<std::string_view> steps = {
        // 1: the first schema.
        R"sql(
CREATE TABLE KnowledgeGraph (
    id TEXT, rootNodeId TEXT, title TEXT, createdAt INTEGER, updatedAt INTEGER,
    boardConfigData TEXT, isPurchasedCourse INTEGER);
CREATE INDEX KnowledgeGraph_id ON KnowledgeGraph(id);
CREATE INDEX KnowledgeGraph_updatedAt ON KnowledgeGraph(updatedAt);

CREATE TABLE GraphViewportState (
    id TEXT, graphId TEXT, offsetX REAL, offsetY REAL, detailPanelWidth REAL);
CREATE INDEX GraphViewportState_graphId ON GraphViewportState(graphId);

CREATE TABLE Node (
    id TEXT, parentId TEXT, title TEXT, content TEXT, previewHint TEXT, state TEXT,
    generationLevel TEXT, generationSkillNames TEXT, iconName TEXT, linksData TEXT,
    mediaData TEXT, depth INTEGER, isLocked INTEGER, lockSetAt INTEGER,
    lastUnlockedAt INTEGER, createdAt INTEGER, updatedAt INTEGER);
CREATE INDEX Node_id ON Node(id);
CREATE INDEX Node_parentId ON Node(parentId, createdAt, id, depth);

CREATE TABLE NodeVersion (
    id TEXT, nodeId TEXT, versionNumber INTEGER, title TEXT, content TEXT,
    changeReason TEXT, isPinned INTEGER, createdAt INTEGER);
CREATE INDEX NodeVersion_id ON NodeVersion(id);
CREATE INDEX NodeVersion_nodeId ON NodeVersion(nodeId, versionNumber);

CREATE TABLE Note (id TEXT, nodeId TEXT, content TEXT, updatedAt INTEGER);
CREATE INDEX Note_nodeId ON Note(nodeId);

CREATE TABLE Quiz (
    id TEXT, nodeId TEXT, questionsData BLOB, attemptData BLOB, promptVersion TEXT,
    createdAt INTEGER, updatedAt INTEGER);
CREATE INDEX Quiz_nodeId ON Quiz(nodeId);

CREATE TABLE ChatMessage (
    id TEXT, nodeId TEXT, role TEXT, content TEXT, skillNames TEXT, createdAt INTEGER);
CREATE INDEX ChatMessage_nodeId ON ChatMessage(nodeId, createdAt);

CREATE TABLE TokenUsage (
    id TEXT, providerId TEXT, model TEXT, requestType TEXT, inputTokens INTEGER,
    outputTokens INTEGER, costUsd REAL, timestamp INTEGER);

CREATE TABLE AnalyticsEvent (id TEXT, eventType TEXT, metadata TEXT, timestamp INTEGER);
CREATE INDEX AnalyticsEvent_timestamp ON AnalyticsEvent(timestamp);

CREATE TABLE GenerationMetadata (
    id TEXT, nodeId TEXT, providerId TEXT, aiModel TEXT, generationMode TEXT,
    promptVersion TEXT, inputTokens INTEGER, outputTokens INTEGER, durationMs INTEGER,
    timestamp INTEGER);
)sql",
        // 2: the text index of the concept search, kept in step with the node table by
        // triggers. It holds each node's title and explanation lower-cased (the store's
        // connection provides kelvra_search_fold, the search's own case mapping) under the
        // node's row id, cut into trigrams; NodeSearchState counts the changes of the node
        // table's shape (rows added or removed, identity, parent link, depth or creation time
        // changed), so the subtree layout a search derived from it is known to be current.
        R"sql(
CREATE VIRTUAL TABLE NodeSearchIndex USING fts5(title, content, tokenize = 'trigram case_sensitive 1');
INSERT INTO NodeSearchIndex(rowid, title, content)
    SELECT rowid, kelvra_search_fold(title), kelvra_search_fold(content) FROM Node;
CREATE TABLE NodeSearchState (structureVersion INTEGER NOT NULL);
INSERT INTO NodeSearchState (structureVersion) VALUES (0);

CREATE TRIGGER Node_searchInsert AFTER INSERT ON Node BEGIN
    INSERT INTO NodeSearchIndex(rowid, title, content)
        VALUES (new.rowid, kelvra_search_fold(new.title), kelvra_search_fold(new.content));
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
CREATE TRIGGER Node_searchDelete AFTER DELETE ON Node BEGIN
    DELETE FROM NodeSearchIndex WHERE rowid = old.rowid;
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
CREATE TRIGGER Node_searchText AFTER UPDATE OF title, content ON Node
    WHEN old.title IS NOT new.title OR old.content IS NOT new.content BEGIN
    UPDATE NodeSearchIndex SET title = kelvra_search_fold(new.title), content = kelvra_search_fold(new.content)
        WHERE rowid = new.rowid;
END;
CREATE TRIGGER Node_searchShape AFTER UPDATE OF id, parentId, depth, createdAt ON Node
    WHEN old.id IS NOT new.id OR old.parentId IS NOT new.parentId OR old.depth IS NOT new.depth
        OR old.createdAt IS NOT new.createdAt BEGIN
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
)sql",
        // 3: the index folds as the search compares, composed (NFC) as well as lower-cased: its
        // rows are made again in that form.
        R"sql(
DELETE FROM NodeSearchIndex;
INSERT INTO NodeSearchIndex(rowid, title, content)
    SELECT rowid, kelvra_search_fold(title), kelvra_search_fold(content) FROM Node;
)sql",
        // 4: the text index keeps no copy of the texts and no positions, only which rows hold
        // which trigrams (a superset of the rows holding a needle, which the search reads to be
        // sure): its texts are those of the node table, folded, through NodeSearchText. The
        // change count also follows titles and states, which the search keeps in memory.
        R"sql(
DROP TRIGGER Node_searchInsert;
DROP TRIGGER Node_searchDelete;
DROP TRIGGER Node_searchText;
DROP TRIGGER Node_searchShape;
DROP TABLE NodeSearchIndex;
CREATE VIEW NodeSearchText AS
    SELECT rowid AS nodeRow, kelvra_search_fold(title) AS title, kelvra_search_fold(content) AS content FROM Node;
CREATE VIRTUAL TABLE NodeSearchIndex USING fts5(title, content, content = 'NodeSearchText',
    content_rowid = 'nodeRow', tokenize = 'trigram case_sensitive 1', detail = none);
INSERT INTO NodeSearchIndex(NodeSearchIndex) VALUES ('rebuild');
UPDATE NodeSearchState SET structureVersion = structureVersion + 1;

CREATE TRIGGER Node_searchInsert AFTER INSERT ON Node BEGIN
    INSERT INTO NodeSearchIndex(rowid, title, content)
        VALUES (new.rowid, kelvra_search_fold(new.title), kelvra_search_fold(new.content));
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
CREATE TRIGGER Node_searchDelete AFTER DELETE ON Node BEGIN
    INSERT INTO NodeSearchIndex(NodeSearchIndex, rowid, title, content)
        VALUES ('delete', old.rowid, kelvra_search_fold(old.title), kelvra_search_fold(old.content));
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
CREATE TRIGGER Node_searchText AFTER UPDATE OF title, content ON Node
    WHEN old.title IS NOT new.title OR old.content IS NOT new.content BEGIN
    INSERT INTO NodeSearchIndex(NodeSearchIndex, rowid, title, content)
        VALUES ('delete', old.rowid, kelvra_search_fold(old.title), kelvra_search_fold(old.content));
    INSERT INTO NodeSearchIndex(rowid, title, content)
        VALUES (new.rowid, kelvra_search_fold(new.title), kelvra_search_fold(new.content));
END;
CREATE TRIGGER Node_searchShape AFTER UPDATE OF id, parentId, depth, createdAt, title, state ON Node
    WHEN old.id IS NOT new.id OR old.parentId IS NOT new.parentId OR old.depth IS NOT new.depth
        OR old.createdAt IS NOT new.createdAt OR old.title IS NOT new.title OR old.state IS NOT new.state BEGIN
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
)sql",
        // 5: the concepts whose video is being made, found without reading the others (a launch
        // takes their jobs over). A media text that is no JSON is no such concept.
        R"sql(
CREATE INDEX Node_videoProcessing ON Node(id)
    WHERE (CASE WHEN json_valid(mediaData) THEN json_extract(mediaData, '$.videoStatus') END) = 'processing';
)sql",
        // 6: the nodes' video addresses, read without the rest of their rows (a launch reads every
        // one): the index holds the media text of each node with an address, so the address is
        // read from it alone. A media text that is no JSON, or whose address is no text, holds none.
        R"sql(
CREATE INDEX Node_videoAddress
    ON Node((CASE WHEN json_valid(mediaData) THEN json_extract(mediaData, '$.videoTutorialURL') END), mediaData)
    WHERE (CASE WHEN json_valid(mediaData) THEN json_type(mediaData, '$.videoTutorialURL') END) = 'text';
)sql",
        // 7: many nodes inserted at once are indexed together after their rows, in one statement,
        // not one by one: while NodeSearchBulkInsert holds a row (only ever inside the unit of
        // work that inserts them) an inserted node is neither indexed nor counted by its trigger.
        R"sql(
CREATE TABLE NodeSearchBulkInsert (active INTEGER);
DROP TRIGGER Node_searchInsert;
CREATE TRIGGER Node_searchInsert AFTER INSERT ON Node
    WHEN NOT EXISTS (SELECT 1 FROM NodeSearchBulkInsert) BEGIN
    INSERT INTO NodeSearchIndex(rowid, title, content)
        VALUES (new.rowid, kelvra_search_fold(new.title), kelvra_search_fold(new.content));
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
)sql",
        // 8: many nodes deleted at once leave the text index together, in one statement, not one
        // by one: while NodeSearchBulkDelete holds a row (only ever inside the unit of work that
        // deletes them) a deleted node is neither taken out of the index nor counted by its trigger.
        R"sql(
CREATE TABLE NodeSearchBulkDelete (active INTEGER);
DROP TRIGGER Node_searchDelete;
CREATE TRIGGER Node_searchDelete AFTER DELETE ON Node
    WHEN NOT EXISTS (SELECT 1 FROM NodeSearchBulkDelete) BEGIN
    INSERT INTO NodeSearchIndex(NodeSearchIndex, rowid, title, content)
        VALUES ('delete', old.rowid, kelvra_search_fold(old.title), kelvra_search_fold(old.content));
    UPDATE NodeSearchState SET structureVersion = structureVersion + 1;
END;
)sql",
    };
    return steps;
}

const std::vector<std::string_view>& shapeProbes() {
    static const std::vector<std::string_view> probes = {
        "SELECT id, rootNodeId, title, createdAt, updatedAt, boardConfigData, isPurchasedCourse "
        "FROM KnowledgeGraph LIMIT 0",
        "SELECT id, graphId, offsetX, offsetY, detailPanelWidth FROM GraphViewportState LIMIT 0",
        "SELECT id, parentId, title, content, previewHint, state, generationLevel, generationSkillNames, "
        "iconName, linksData, mediaData, depth, isLocked, lockSetAt, lastUnlockedAt, createdAt, updatedAt "
        "FROM Node LIMIT 0",
        "SELECT id, nodeId, versionNumber, title, content, changeReason, isPinned, createdAt "
        "FROM NodeVersion LIMIT 0",
        "SELECT id, nodeId, content, updatedAt FROM Note LIMIT 0",
        "SELECT id, nodeId, questionsData, attemptData, promptVersion, createdAt, updatedAt "
        "FROM Quiz LIMIT 0",
        "SELECT id, nodeId, role, content, skillNames, createdAt FROM ChatMessage LIMIT 0",
        "SELECT id, providerId, model, requestType, inputTokens, outputTokens, costUsd, timestamp "
        "FROM TokenUsage LIMIT 0",
        "SELECT id, eventType, metadata, timestamp FROM AnalyticsEvent LIMIT 0",
        "SELECT rowid, title, content FROM NodeSearchIndex LIMIT 0",
        "SELECT structureVersion FROM NodeSearchState LIMIT 0",
        "SELECT nodeRow, title, content FROM NodeSearchText LIMIT 0",
        "SELECT active FROM NodeSearchBulkInsert LIMIT 0",
        "SELECT active FROM NodeSearchBulkDelete LIMIT 0",
    };
    return probes;
}

}  // namespace kelvra::store_schema
