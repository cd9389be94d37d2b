// The message handler tables, as start-up checks them: every row names a
// message id once; a row the dispatch table would drop is caught.
#include <gtest/gtest.h>

#include "quild/daemon/dispatch.h"

namespace {

// A no-op; the tables only need a non-null handler.
void handler(Message*, int) {}

TEST(DispatchTable, QuildsOwnTablesAreSound) { EXPECT_TRUE(dispatch_table_ok()); }

// Each table ends with {0, nullptr}. handler_tables_ok checks all given tables together, so an id
// that appears once in each of two tables counts as a duplicate. Ids 0, 70 and -3 with a handler
// are each rejected.
TEST(DispatchTable, DuplicateOrOutOfRangeRowsAreCaught) {
  const HandlerEntry good[] = {{MSG_PLAY, handler}, {MSG_STOP, handler}, {0, nullptr}};
  const HandlerEntry other[] = {{MSG_GET_NUM_DISCS, handler}, {0, nullptr}};
  const HandlerEntry again[] = {{MSG_STOP, handler}, {0, nullptr}};
  const HandlerEntry twice[] = {{MSG_PLAY, handler}, {MSG_PLAY, handler}, {0, nullptr}};
  const HandlerEntry zero[] = {{0, handler}, {0, nullptr}};
  const HandlerEntry above[] = {{70, handler}, {0, nullptr}};
  const HandlerEntry negative[] = {{-3, handler}, {0, nullptr}};
  struct Row {
    const char* what;
    std::vector<const HandlerEntry*> tables;
    bool ok;
  } rows[] = {
      {"distinct ids in two tables", {good, other}, true},
      {"an id in two tables", {good, again}, false},
      {"an id twice in one table", {twice}, false},
      {"id 0 with a handler", {zero}, false},
      {"an id above 69", {above}, false},
      {"a negative id", {negative}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.ok, handler_tables_ok(r.tables.data(), r.tables.size())) << r.what;
}

}  // namespace
