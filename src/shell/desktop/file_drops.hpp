#pragma once
// Files dragged onto a desktop window from the file manager. WebKit turns every drag into the
// page's HTML drag events, but a page never learns a dropped file's path from those. So the
// shell takes drags that carry local files away from WebKit and tells the window's own page
// itself, with four events: quorvel://drag-enter, -over, -drop and -leave, each with
// {paths, position {x, y}} in physical pixels of the web view (leave: no paths, position null).
// A drag that carries no local file (text, a link, a picture from a browser) stays WebKit's,
// page events and all.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quorvel::shell::desktop {

// The local paths of a text/uri-list: one URI a line, "#" lines are comments. Only file: URIs
// of this machine count (no host, "localhost" or this host's name); each path once, in order.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list);

enum class FileDragKind { Enter, Over, Drop, Leave };
// "quorvel://drag-enter" ...
std::string_view file_drag_event_name(FileDragKind kind);

struct DragPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DragPoint&) const = default;
};
// A point of the web view in the toolkit's logical pixels, in physical pixels.
DragPoint physical_point(int x, int y, int scale_factor);

struct FileDragEvent {
  FileDragKind kind = FileDragKind::Enter;
  std::vector<std::filesystem::path> paths;
  std::optional<DragPoint> position;
};
// {"paths": [...], "position": {"x", "y"} or null}
Json file_drag_payload(const FileDragEvent& event);

// Which drag a toolkit signal belongs to (the drag context's address).
using DragId = std::uintptr_t;

// What the toolkit side does with one drag signal.
struct DragReaction {
  enum class Status { Unchanged, Refuse, Copy };
  bool to_page = true;                // WebKit handles the signal as it always did
  bool request_uri_list = false;      // ask the drag's source for its text/uri-list
  bool replay_to_page = false;        // no local file in it: show WebKit the last motion it missed
  Status status = Status::Unchanged;  // what the source is told the drop would do
  std::optional<bool> finish;         // end the drop, accepted or not
  std::vector<FileDragEvent> events;  // for the window's page, in order
};

// The decisions for one web view, free of the toolkit. A drag offering a URI list is held back
// from WebKit until the list has been read: with a local file in it, the drag is ours until it
// leaves or drops; without, WebKit gets it. Positions arrive in physical pixels.
class FileDragTracker {
 public:
  DragReaction motion(DragId drag, bool offers_uri_list, DragPoint at);
  // The answer to request_uri_list (nullopt: the source gave nothing).
  DragReaction uri_list_received(DragId drag, std::optional<std::string_view> uri_list);
  DragReaction drop(DragId drag, DragPoint at);
  // A leave that was not the toolkit's leave-before-drop.
  DragReaction leave(DragId drag);
  // WebKit must not see this drag's signals.
  bool owns(DragId drag) const;
  bool tracks(DragId drag) const { return phase_ != Phase::Idle && drag == drag_; }

 private:
  enum class Phase { Idle, Asking, Files, Page };
  void reset();

  Phase phase_ = Phase::Idle;
  DragId drag_ = 0;
  DragPoint last_{};
  std::optional<DragPoint> drop_at_;  // dropped while the list was still being read
  std::vector<std::filesystem::path> paths_;
};

using FileDragSink = std::function<void(const FileDragEvent&)>;

// Connects the web view's drag signals (main thread only); dropping the target disconnects them.
class FileDropTarget {
 public:
  FileDropTarget(WebKitWebView* view, FileDragSink sink);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::shell::desktop
