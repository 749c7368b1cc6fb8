#include "shell/desktop/file_drops.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace quorvel::shell::desktop {

namespace fs = std::filesystem;

namespace {

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool is_this_machine(const char* host) {
  if (host == nullptr || *host == '\0') return true;
  const std::string_view name(host);
  return g_ascii_strcasecmp(host, "localhost") == 0 || name == g_get_host_name();
}

}  // namespace

std::vector<fs::path> paths_from_uri_list(std::string_view uri_list) {
  std::vector<fs::path> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    const auto line = trim_line(uri_list.substr(0, end));
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::string uri(line);
    gchar* host = nullptr;
    // Refuses everything that is not a file: URI, and file: URIs with a relative path.
    gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (name != nullptr && is_this_machine(host)) {
      fs::path path(name);
      if (std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
    }
    g_free(name);
    g_free(host);
  }
  return paths;
}

std::string_view file_drag_event_name(FileDragKind kind) {
  switch (kind) {
    case FileDragKind::Enter:
      return "quorvel://drag-enter";
    case FileDragKind::Over:
      return "quorvel://drag-over";
    case FileDragKind::Drop:
      return "quorvel://drag-drop";
    case FileDragKind::Leave:
      break;
  }
  return "quorvel://drag-leave";
}

DragPoint physical_point(int x, int y, int scale_factor) {
  const int scale = std::max(scale_factor, 1);
  return DragPoint{x * scale, y * scale};
}

Json file_drag_payload(const FileDragEvent& event) {
  Json paths = Json::array();
  for (const auto& path : event.paths) paths.push_back(path.string());
  Json payload = Json::object();
  payload["paths"] = std::move(paths);
  payload["position"] = event.position ? Json{{"x", event.position->x}, {"y", event.position->y}} : Json(nullptr);
  return payload;
}

// ---- the decisions -----------------------------------------------------------------------------

void FileDragTracker::reset() {
  phase_ = Phase::Idle;
  drag_ = 0;
  drop_at_.reset();
  paths_.clear();
}

bool FileDragTracker::owns(DragId drag) const {
  return drag == drag_ && (phase_ == Phase::Asking || phase_ == Phase::Files);
}

DragReaction FileDragTracker::motion(DragId drag, bool offers_uri_list, DragPoint at) {
  DragReaction reaction;
  if (phase_ == Phase::Idle || drag != drag_) {
    // A new drag without a leave of the old one (the toolkit sends one; this is for safety).
    if (phase_ == Phase::Files) reaction.events.push_back({FileDragKind::Leave, {}, std::nullopt});
    reset();
    drag_ = drag;
    last_ = at;
    if (!offers_uri_list) {
      phase_ = Phase::Page;
      return reaction;
    }
    // Nothing is promised to the source until the list is read.
    phase_ = Phase::Asking;
    reaction.to_page = false;
    reaction.request_uri_list = true;
    reaction.status = DragReaction::Status::Refuse;
    return reaction;
  }
  last_ = at;
  switch (phase_) {
    case Phase::Asking:
      reaction.to_page = false;
      reaction.status = DragReaction::Status::Refuse;
      break;
    case Phase::Files:
      reaction.to_page = false;
      reaction.status = DragReaction::Status::Copy;
      reaction.events.push_back({FileDragKind::Over, paths_, at});
      break;
    case Phase::Page:
    case Phase::Idle:
      break;
  }
  return reaction;
}

DragReaction FileDragTracker::uri_list_received(DragId drag, std::optional<std::string_view> uri_list) {
  DragReaction reaction;
  reaction.to_page = false;
  if (phase_ != Phase::Asking || drag != drag_) return reaction;  // a late answer: the drag moved on
  auto paths = uri_list ? paths_from_uri_list(*uri_list) : std::vector<fs::path>{};
  if (paths.empty()) {
    if (drop_at_) {
      // Already dropped, and WebKit never saw the drag: nothing takes it.
      reset();
      reaction.finish = false;
      return reaction;
    }
    phase_ = Phase::Page;
    reaction.replay_to_page = true;
    return reaction;
  }
  paths_ = std::move(paths);
  phase_ = Phase::Files;
  reaction.events.push_back({FileDragKind::Enter, paths_, last_});
  if (drop_at_) {
    reaction.events.push_back({FileDragKind::Drop, paths_, *drop_at_});
    reaction.finish = true;
    reset();
  } else {
    reaction.status = DragReaction::Status::Copy;
  }
  return reaction;
}

DragReaction FileDragTracker::drop(DragId drag, DragPoint at) {
  DragReaction reaction;
  if (!tracks(drag)) return reaction;
  switch (phase_) {
    case Phase::Asking:
      // Held until the list is read (a source may drop without waiting for our status).
      drop_at_ = at;
      reaction.to_page = false;
      break;
    case Phase::Files:
      reaction.to_page = false;
      reaction.events.push_back({FileDragKind::Drop, paths_, at});
      reaction.finish = true;
      reset();
      break;
    case Phase::Page:
    case Phase::Idle:
      reset();
      break;
  }
  return reaction;
}

DragReaction FileDragTracker::leave(DragId drag) {
  DragReaction reaction;
  if (!tracks(drag)) return reaction;
  reaction.to_page = phase_ == Phase::Page;
  if (phase_ == Phase::Files) reaction.events.push_back({FileDragKind::Leave, {}, std::nullopt});
  if (phase_ == Phase::Asking && drop_at_) reaction.finish = false;
  reset();
  return reaction;
}

// ---- the toolkit side --------------------------------------------------------------------------

struct FileDropTarget::State {
  WebKitWebView* view = nullptr;  // referenced while connected
  FileDragSink sink;
  FileDragTracker tracker;
  std::map<GdkDragContext*, int> outstanding;  // our URI-list requests not answered yet
  GdkDragContext* leave_context = nullptr;     // referenced while its leave waits
  guint leave_source = 0;
  guint32 last_time = 0;
  int last_x = 0;  // the last motion in logical pixels, for a replay to WebKit
  int last_y = 0;
};

namespace {

using State = FileDropTarget::State;

DragId id_of(GdkDragContext* context) { return reinterpret_cast<DragId>(context); }

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

// Never a move: a source that moves deletes its files once the drop succeeds, and the page only
// reads them.
GdkDragAction drop_action(GdkDragContext* context) {
  const GdkDragAction offered = gdk_drag_context_get_actions(context);
  if ((offered & GDK_ACTION_COPY) != 0) return GDK_ACTION_COPY;
  if ((offered & GDK_ACTION_LINK) != 0) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

void apply(State& s, GdkDragContext* context, const DragReaction& reaction, guint32 time) {
  if (reaction.request_uri_list) {
    ++s.outstanding[context];
    gtk_drag_get_data(GTK_WIDGET(s.view), context, uri_list_atom(), time);
  }
  if (reaction.status == DragReaction::Status::Refuse) gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  if (reaction.status == DragReaction::Status::Copy) gdk_drag_status(context, drop_action(context), time);
  for (const auto& event : reaction.events) s.sink(event);
  if (reaction.finish) gtk_drag_finish(context, *reaction.finish ? TRUE : FALSE, FALSE, time);
  if (reaction.replay_to_page) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(s.view, "drag-motion", context, s.last_x, s.last_y, time, &handled);
  }
}

// The drag left for real: the page hears it.
void run_leave(State& s) {
  GdkDragContext* context = std::exchange(s.leave_context, nullptr);
  apply(s, context, s.tracker.leave(id_of(context)), s.last_time);
  g_object_unref(context);
}

// Runs a waiting leave now.
void confirm_leave(State& s) {
  if (s.leave_source == 0) return;
  g_source_remove(std::exchange(s.leave_source, 0));
  run_leave(s);
}

// Forgets a waiting leave: it was the one the toolkit sends right before a drop.
void cancel_leave(State& s) {
  if (s.leave_source == 0) return;
  g_source_remove(std::exchange(s.leave_source, 0));
  g_object_unref(std::exchange(s.leave_context, nullptr));
}

gboolean on_leave_idle(gpointer data) {
  auto& s = *static_cast<State*>(data);
  s.leave_source = 0;
  run_leave(s);
  return G_SOURCE_REMOVE;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<State*>(data);
  confirm_leave(s);  // it left and came back: the page hears both
  s.last_time = time;
  s.last_x = x;
  s.last_y = y;
  const auto reaction = s.tracker.motion(id_of(context), offers_uri_list(context),
                                         physical_point(x, y, gtk_widget_get_scale_factor(widget)));
  apply(s, context, reaction, time);
  return reaction.to_page ? FALSE : TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data) {
  auto& s = *static_cast<State*>(data);
  if (!s.tracker.tracks(id_of(context))) return;
  if (s.tracker.owns(id_of(context))) g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop: whether this one is real shows on the next turn.
  confirm_leave(s);
  s.last_time = time;
  s.leave_context = GDK_DRAG_CONTEXT(g_object_ref(context));
  s.leave_source = g_idle_add(on_leave_idle, &s);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<State*>(data);
  if (s.leave_context == context) {
    cancel_leave(s);
  } else {
    confirm_leave(s);
  }
  s.last_time = time;
  const auto reaction = s.tracker.drop(id_of(context), physical_point(x, y, gtk_widget_get_scale_factor(widget)));
  apply(s, context, reaction, time);
  return reaction.to_page ? FALSE : TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user_data) {
  auto& s = *static_cast<State*>(user_data);
  auto it = s.outstanding.find(context);
  if (it == s.outstanding.end()) return;  // WebKit's own request
  if (--it->second == 0) s.outstanding.erase(it);
  // WebKit never asked for this answer; it must not count it as one of its own.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::optional<std::string_view> text;
  const gint length = gtk_selection_data_get_length(data);
  if (length >= 0) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    text = bytes != nullptr ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
                            : std::string_view();
  }
  apply(s, context, s.tracker.uri_list_received(id_of(context), text), s.last_time);
}

}  // namespace

FileDropTarget::FileDropTarget(WebKitWebView* view, FileDragSink sink) : state_(std::make_unique<State>()) {
  state_->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  state_->sink = std::move(sink);
  // Connected before WebKit's own class handlers run, so a file drag can be kept from them.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state_.get());
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state_.get());
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state_.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state_.get());
}

FileDropTarget::~FileDropTarget() {
  cancel_leave(*state_);
  g_signal_handlers_disconnect_by_data(state_->view, state_.get());
  g_object_unref(state_->view);
}

}  // namespace quorvel::shell::desktop
