// The floor of Kestrav's footprint: a bare WebKitGTK window of the program's size (1280 x 760, centred, as
// Kestrav's window) showing an empty page with WebKit's default settings. figures.sh measures it beside
// Kestrav; whatever this costs, no page in a WebKitGTK window can go below.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrav floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>", NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
