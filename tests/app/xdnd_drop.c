/* Drops a list of files on a window the way a file manager does, through the X drag-and-drop protocol
   (XDND): enter, position, drop, then the list handed over as text/uri-list when the target asks.
   Usage: xdnd_drop WINDOW ROOT_X ROOT_Y URI... ; exits 0 once the target has finished and taken the drop. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

/* Plays the source side of one XDND drop from a window that is never mapped, then reports through
   the exit status whether the target finished it. main owns the selection before it announces
   anything, sends enter and position together, and lets the replies drive the rest: an accepting
   status triggers the drop, a selection request gets the list, and a finished message ends the
   loop. The connection and both windows are shared by all the helpers, so main sets them before it
   sends its first message. */
static Display* display;
static Window source, target;

static Atom A(const char* name) { return XInternAtom(display, name, False); }

/* Every XDND message from a source carries its window in data.l[0], so callers fill only l[1] to
   l[4]. The flush matters because the request could otherwise wait in Xlib's output buffer. */
static void SendToTarget(const char* type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = A(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* The next event, or 0 after five seconds without one. */
static int NextEvent(XEvent* event) {
    int fd = ConnectionNumber(display);
    /* XPending is asked before select because Xlib may already have read events into its own
       queue, where the descriptor no longer shows them. The set and the timeout are rebuilt on
       each pass since select may change both. */
    while (!XPending(display)) {
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        struct timeval wait = {5, 0};
        if (select(fd + 1, &read, NULL, NULL, &wait) <= 0) return 0;
    }
    XNextEvent(display, event);
    return 1;
}

static void HandOver(const XSelectionRequestEvent* request, const char* list) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.property = request->property;
    reply.xselection.time = request->time;
    /* The property is written before the notification is sent, because SelectionNotify tells the
       requestor that the data is ready to read. Format 8 makes the length a count of bytes,
       without the terminating zero. */
    XChangeProperty(display, request->requestor, request->property, request->target, 8, PropModeReplace,
                    (const unsigned char*)list, (int)strlen(list));
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s WINDOW ROOT_X ROOT_Y URI...\n", argv[0]);
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) return 2;
    target = (Window)strtoul(argv[1], NULL, 0);
    long x = strtol(argv[2], NULL, 10), y = strtol(argv[3], NULL, 10);
    /* One byte for the terminator plus two per URI for CR LF: URIs of 10 and 12 characters need 1
       + 12 + 14 = 27. The zeroed block is also what lets the first strcat start from an empty
       string. */
    size_t length = 1;
    for (int i = 4; i < argc; ++i) length += strlen(argv[i]) + 2;
    char* list = calloc(length, 1);
    for (int i = 4; i < argc; ++i) {
        strcat(list, argv[i]);
        strcat(list, "\r\n");
    }
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, A("XdndSelection"), source, CurrentTime);
    /* The top byte of l[1] is the protocol version. Its lowest bit stays clear, which says that
       the types offered are all in l[2] to l[4]. */
    SendToTarget("XdndEnter", 5L << 24, (long)A("text/uri-list"), 0, 0);
    /* Root coordinates share one value, x in the upper 16 bits: (100, 50) becomes 6553650. */
    SendToTarget("XdndPosition", 0, (x << 16) | y, CurrentTime, (long)A("XdndActionCopy"));
    XEvent event;
    /* With no event at all the type stays 0, so the check after the loop sees an unfinished drop. */
    memset(&event, 0, sizeof event);
    int accepted = 0, dropped = 0;
    while (NextEvent(&event)) {
        /* Requests are answered whether or not the drop was sent, as a target may ask for the data
           while the pointer is still over it. */
        if (event.type == SelectionRequest) {
            HandOver(&event.xselectionrequest, list);
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndStatus") && !dropped) {
            /* Bit 0 of l[1] is the target's consent. Once the drop is out, further status messages
               are ignored, so it is sent only once. */
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (!accepted) break;
            SendToTarget("XdndDrop", 0, CurrentTime, 0, 0);
            dropped = 1;
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndFinished")) {
            break;
        }
    }
    /* event still holds the last message received, so a refusal or a timeout leaves something
       other than XdndFinished here. */
    int finished = event.type == ClientMessage && event.xclient.message_type == A("XdndFinished");
    if (!finished) fprintf(stderr, "xdnd_drop: the target %s\n", accepted ? "did not finish the drop" : "refused the drop");
    free(list);
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return finished ? 0 : 1;
}
