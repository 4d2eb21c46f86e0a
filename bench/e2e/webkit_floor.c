// The floor of Kestrav's footprint: a bare WebKitGTK window of the program's size (1280 x 760, centred, as
// Kestrav's window) with WebKit's default settings. figures.sh measures it beside Kestrav; whatever this
// costs, no page in a WebKitGTK window can go below.
//
// The first argument picks how much of Kestrav's page the window reproduces, each step adding to the one
// before, so that floor_steps.sh can tell apart where the idle cost comes from:
//   empty   an empty page (the floor itself; also what no argument means);
//   frames  a requestAnimationFrame loop that does nothing;
//   bridge  every frame, gated to at most 60 a second as Kestrav's poller is, one round trip over a script
//           message handler with reply, as Kestrav's bridge makes it: one text each way, the call a command
//           name and its arguments, the reply an idle snapshot in JSON (about 600 bytes), parsed by the
//           page; the next frame is asked for when the reply has arrived, as Kestrav's poller does;
//   canvas  the same plus a full-window 2D canvas of Kestrav's (its size set from its on-page rectangle
//           and the device pixel ratio, a context with alpha), never drawn on.
// A second argument "lean" applies Kestrav's own web view settings (gtk_webkit_shell.cpp: features the page
// does not use off, a 100 MB memory-pressure limit, the document-viewer cache model).
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <string.h>
#include <webkit2/webkit2.h>

// What Kestrav's host answers to get_capture_snapshot when nothing moves, wrapped as its bridge wraps it.
static const char idle_reply[] =
    "{\"ok\":true,\"value\":{\"points\":[],\"polling_rate\":0,\"observed_rate\":0,\"stability\":0,"
    "\"active\":false,\"window_x\":320,\"window_y\":160,\"scale_factor\":1,\"metrics\":{\"buttons\":"
    "{\"left\":false,\"middle\":false,\"right\":false,\"x1\":false,\"x2\":false},\"button_counts\":"
    "{\"left_down\":0,\"left_up\":0,\"middle_down\":0,\"middle_up\":0,\"right_down\":0,\"right_up\":0,"
    "\"x1_down\":0,\"x1_up\":0,\"x2_down\":0,\"x2_up\":0},\"position\":[0,0],\"max_x\":0,\"max_y\":0,"
    "\"wheel_delta\":0,\"wheel_up_count\":0,\"wheel_down_count\":0,\"side_wheel_delta\":0,"
    "\"side_wheel_left_count\":0,\"side_wheel_right_count\":0},\"clear_signal\":0,\"dpi\":null,"
    "\"dpi_connected\":false,\"capture_permission\":\"granted\",\"coordinate_space\":\"physical\"}}";

static const char empty_page[] = "<!doctype html><title></title>";

static const char frames_page[] =
    "<!doctype html><title></title><script>\n"
    "const frame = () => requestAnimationFrame(frame);\n"
    "requestAnimationFrame(frame);\n"
    "</script>";

// The poll step of Kestrav's page (createPoller's pollFrame) and its bridge (window.kestrav.invoke), with
// nothing rendered from the snapshot (idle, the page's readouts do not change).
#define POLL_SCRIPT                                                                                         \
  "const handler = window.webkit.messageHandlers.kestrav;\n"                                               \
  "const invoke = (command, args) =>\n"                                                                    \
  "  handler.postMessage(JSON.stringify(String(command)) + '\\n' + JSON.stringify(args)).then((reply) => {\n" \
  "    const answer = JSON.parse(reply);\n"                                                                \
  "    return answer.ok ? answer.value : Promise.reject(answer.error);\n"                                  \
  "  });\n"                                                                                                \
  "let lastFrameTime = 0;\n"                                                                               \
  "let pollInFlight = false;\n"                                                                            \
  "let snapshot = null;\n"                                                                                 \
  "async function pollFrame(now) {\n"                                                                      \
  "  if (now - lastFrameTime < 1000 / 60) { requestAnimationFrame(pollFrame); return; }\n"                \
  "  lastFrameTime = now;\n"                                                                               \
  "  if (!pollInFlight) {\n"                                                                               \
  "    pollInFlight = true;\n"                                                                             \
  "    try { snapshot = await invoke('get_capture_snapshot', {}); }\n"                                     \
  "    catch (error) { console.error(error); }\n"                                                          \
  "    finally { pollInFlight = false; }\n"                                                                \
  "  }\n"                                                                                                  \
  "  requestAnimationFrame(pollFrame);\n"                                                                  \
  "}\n"

static const char bridge_page[] =
    "<!doctype html><title></title><script>\n" POLL_SCRIPT "requestAnimationFrame(pollFrame);\n</script>";

// Kestrav's trace canvas: absolutely placed over the whole window, display block, 100 % of its stage.
static const char canvas_page[] =
    "<!doctype html><title></title>"
    "<style>html,body{margin:0;height:100%;overflow:hidden}"
    "section{position:absolute;inset:0;overflow:hidden}canvas{display:block;width:100%;height:100%}</style>"
    "<section><canvas id=\"c\"></canvas></section><script>\n" POLL_SCRIPT
    "const canvas = document.getElementById('c');\n"
    "const ctx = canvas.getContext('2d', {alpha: true});\n"
    "document.addEventListener('DOMContentLoaded', () => {\n"
    "  const rect = canvas.getBoundingClientRect();\n"
    "  const ratio = Math.max(1, devicePixelRatio);\n"
    "  canvas.width = Math.round(rect.width * ratio);\n"
    "  canvas.height = Math.round(rect.height * ratio);\n"
    "  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);\n"
    "  ctx.lineCap = 'round'; ctx.lineJoin = 'round'; ctx.lineWidth = 2;\n"
    "  requestAnimationFrame(pollFrame);\n"
    "});\n"
    "</script>";

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)content;
  (void)data;
  // As Kestrav's host: the call is read as text (command name, line feed, arguments) and answered with one.
  char* text = jsc_value_to_string(message);
  const char* line_feed = strchr(text, '\n');
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message),
                                         line_feed != NULL ? idle_reply : "{\"ok\":false,\"error\":\"?\"}");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_free(text);
  return TRUE;
}

static WebKitWebView* new_view(gboolean lean) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrav", NULL);
  g_signal_connect(content, "script-message-with-reply-received::kestrav", G_CALLBACK(on_message), NULL);
  WebKitWebView* view;
  if (lean) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, NULL));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "settings", settings, NULL));
    g_object_unref(settings);
    g_object_unref(context);  // the view holds it
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  }
  g_object_unref(content);
  return view;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* mode = argc > 1 ? argv[1] : "empty";
  const gboolean lean = argc > 2 && strcmp(argv[2], "lean") == 0;
  const char* page = NULL;
  if (strcmp(mode, "empty") == 0) page = empty_page;
  if (strcmp(mode, "frames") == 0) page = frames_page;
  if (strcmp(mode, "bridge") == 0) page = bridge_page;
  if (strcmp(mode, "canvas") == 0) page = canvas_page;
  if (page == NULL || (argc > 2 && !lean) || argc > 3) {
    g_printerr("usage: %s [empty|frames|bridge|canvas] [lean]\n", argv[0]);
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrav floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  // The empty page gets a plain view, as the floor always had; the other steps the message handler.
  GtkWidget* view = page == empty_page && !lean ? webkit_web_view_new() : GTK_WIDGET(new_view(lean));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
