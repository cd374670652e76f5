// The dBase IV production index (.mdx): up to 47 tags in one file, each a B-tree of blocks of
// `block factor` 512-byte pages (usually 1024-byte nodes). Layout in formats/xbase.md, section 4.
//
// Keys as MdxIndex stores and compares them:
//   C  the field's bytes in the table's code page, blank-padded to the key length; bytewise.
//   N  a 12-byte BCD number (exponent byte, sign/width byte, 20 digits); by value.
//   D  the Julian day number as a little-endian double (a blank date is 0); by value.
// Equal keys are ordered by record number. A descending tag is stored ascending and walked
// backwards: its cursors go from the largest key to the smallest, and compare() answers in the
// cursor's order.
//
// Maintenance follows the B+-tree rules of the format: an entry goes into its leaf, a full node
// splits into two, the separator of a branch entry is the largest key below it, and the last
// child of a branch (the word after its last entry) holds the keys above its last separator.
// New blocks come from the free list of the header or from the end of the file. A leaf that
// empties is unlinked and freed; nodes are never merged. Tags keyed on a calculated expression
// or with a FOR clause are read only (keyField = -1 or forExpression set): changes throw.
// A unique tag keeps the first entry of each key: inserting a key it already holds adds nothing,
// and removing an entry it does not hold (a suppressed duplicate) does nothing.
//
// Locking: the dBase lock, 1 byte at 0xEFFFFFFE of the .mdx, exclusive (shared when the file is
// open for reading only), held briefly by every read and for the whole write session. After
// taking it the index compares the file header, the file size and the tag's header (root, page
// count, update counter) with what it saw last and drops its cached nodes if anything changed.
// endWrite increments the update counter (tag header offset 20) of every tag it changed. Inside a
// read session (beginRead) the lock is held throughout, so each tag header is read once, when the
// session first reads that tag.
//
// Write mark: a session's first write sets four bytes of the file header's tail (offset 504,
// in the bytes 48-511 that dBase fills with leftover memory and every reader ignores) to a
// signature, and its last write clears them. Nodes are written as they change, so a writer
// killed part way leaves trees half changed: the next session finds the mark (under the lock,
// so its writer is gone), refuses every change but rebuild(), and rebuild() then trusts neither
// the old trees nor the free list: the new trees take blocks from the end of the file and the
// old ones are left unused (a reindex into a new file gives the space back). halfWritten() tells
// a reader the same.
//
// A damaged file (page numbers beyond the end, impossible key counts, trees deeper than 32
// levels) throws Error naming the file; nothing loops or reads out of bounds.
//
// A cursor refers to its index and must not outlive it; it keeps its place across changes made
// through any index object or program (it finds its entry again when the tag changed).
//
// The MDX code is cut in layers, from the bytes up; each knows only those below it:
//   mdx_node     the key codecs (BCD numbers, date doubles, padded text) and a block <-> a Node.
//                Knows nothing of files, locks or trees.
//   index_pages  what CDX and MDX share: the index lock with its nested holds, the watched file
//                and tag headers, the node cache, the change runner of a write session.
//   mdx_tree     MdxBlocks (the file's blocks: the cache, the free list, allocation, the write
//                mark) and MdxTree, the tree operations over it: walk, search, insert with
//                splits, remove, bottom-up build, the tag header's leaf pointers.
//   mdx_index    (this file) the tag table, the tag headers as the tags read them, the read and
//                write sessions, the cursors and the IndexFile face.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <memory>
#include <string>

#include "shared/xbase/index_file.h"

namespace xbase {

// Opens an existing .mdx for the table whose fields are given.
std::unique_ptr<IndexFile> openMdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable);

// Creates an empty production index with no tags (block factor 2, 1024-byte nodes). The DBF
// base name is taken from path; the language byte from the field list's code page. Throws Error
// if the file exists or cannot be made.
std::unique_ptr<IndexFile> createMdx(const std::string& path,
                                     std::shared_ptr<const FieldList> fields);

}  // namespace xbase
