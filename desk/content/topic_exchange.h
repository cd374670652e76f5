// Topics moved with their questions: the copy inside the database, the export into the export
// copy and the import from the import copy, over the data module's shared datasets.
//
// Copy (copyTopic): appends a topic with the current topic's title (tTema gives it the next
// key T), reopens the topic list, reads every question of the source topic through tQestions
// with its topic restriction lifted, restores the restriction, and appends each question again
// under T with its own number and every other value (the picture included); "id" stays empty.
// The source topic and its questions are unchanged. The questions are read into memory first,
// however many there are.
//
// Export (exportTopic): appends the current topic unchanged (its key included) to the export
// copy's topics, and each of its questions (tQestion, in stored order) with all 14 fields to the
// export copy's questions, the restriction of tQestionExport lifted meanwhile. The same topic
// exported twice gives two rows of one key.
//
// Import (importTopics): for each topic of the import copy, in stored order, appends a topic
// with its title to tTema (which gives it this database's next key T) and each of its questions
// in the copy with all 14 fields, id_tema set to T, through tQestion with its restriction
// lifted meanwhile. The import copy is not changed; importing twice brings everything twice.
//
// Every topic restriction lifted is restored, and a row being made is dropped, also when a
// step fails. Errors are xbase::Error from the engine; the operation ends at the row that
// failed and the rows posted before it stay. With no current topic, copy and export do
// nothing.
#pragma once

#include <cstdint>

namespace desk {

class Tdata;

// Returns the key of the new topic, or 0 when there was no current topic.
int64_t copyTopic(Tdata& data);
void exportTopic(Tdata& data);
// Returns the number of topics imported.
int importTopics(Tdata& data);

}  // namespace desk
