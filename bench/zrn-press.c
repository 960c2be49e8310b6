/*
 * zrn-press: presses the "Start update" button of every device panel of
 * zornflash's main window at once, through the XTest extension, for the bench.
 * xdotool needs a process and a round trip per click; this sends all the
 * presses in one burst.
 *
 * The buttons are found by position from the main window's layout (client
 * coordinates): the toolbar is 26 px high, the panels are stacked from the
 * top of the scroll box every 111 px, and each panel's Start button lies at
 * x 313..473, y 66..90 of its panel. With --tall the window is first moved to
 * the top left of the screen and made tall enough for every panel to be
 * visible without scrolling (the screen must be that tall: start Xvfb with a
 * tall screen).
 *
 * Steps:
 *   1. (--tall) move and resize the window; wait until the X server has it;
 *   2. wait until the Start button of panels 0 .. N-1 is drawn: the pixel at
 *      its face differs from the panel's background just below it (read from
 *      the screen, one pixel column);
 *   3. press and release button 1 on each of them, from the lowest panel up,
 *      in one burst;
 *   4. wait until every one of those buttons is gone (the panel has turned to
 *      its upload look), for --verify seconds at most;
 *   5. (--restore WxH) give the window that size (its size before --tall,
 *      which the step 1 line reports as "was WxH").
 * --no-press stops after step 2 (the window stays as step 1 left it); a
 * second call then presses at once.
 *
 * --key COMBO instead types one key combination into the window (no
 * --count): the window gets the keyboard focus (XSetInputFocus; the bench's
 * Xvfb has no window manager), then the keys go through XTest, modifiers
 * first: "ctrl+u" (the window's "Update all outdated"), "Return" (a dialog's
 * default button). COMBO is key names joined by "+": ctrl, shift and alt, and
 * one X key name (XStringToKeysym: u, Return, Escape, F5, ...).
 *
 * stdout: one "zrn-press: ..." line per step. Exit status 0 when all N were
 * shown, pressed and gone; 1 on a timeout (with the panels concerned); 2 on
 * bad usage or X errors.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
    int toolBar;
    int pitch;
    int startX;
    int startY;
    int startW;
    int startH;
    int logHeight; /* the log below the scroll box, with the splitter handle */
} TLayout;

static const TLayout kLayout = {26, 111, 313, 66, 161, 25, 150};

typedef struct {
    Window window;
    const char* name;
    int count;
    double timeout;
    double verify;
    int tall;
    int restoreWidth; /* 0: no --restore */
    int restoreHeight;
    int noPress;
    const char* key; /* --key COMBO; NULL: press the Start buttons */
} TOptions;

static double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void Die(int status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("zrn-press: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(status);
}

static void Sleep(int ms)
{
    poll(NULL, 0, ms);
}

static void ParseOptions(int argc, char** argv, TOptions* o)
{
    memset(o, 0, sizeof *o);
    o->timeout = 60;
    o->verify = 5;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = (i + 1 < argc) ? argv[i + 1] : NULL;
        if (strcmp(arg, "--help") == 0) {
            puts("Usage: zrn-press (--window ID | --name TITLE) --count N [--timeout S] [--verify S]\n"
                 "                 [--tall] [--restore WxH] [--no-press]\n"
                 "       zrn-press (--window ID | --name TITLE) --key COMBO [--timeout S]\n"
                 "Presses the Start button of panels 0..N-1 of zornflash's main window at once,\n"
                 "or types one key combination (ctrl+u, Return, ...) into a window.");
            exit(0);
        } else if (strcmp(arg, "--tall") == 0) {
            o->tall = 1;
        } else if (strcmp(arg, "--no-press") == 0) {
            o->noPress = 1;
        } else if (value == NULL) {
            Die(2, "unknown argument or missing value: \"%s\"", arg);
        } else {
            ++i;
            char* end = NULL;
            errno = 0;
            if (strcmp(arg, "--window") == 0) {
                o->window = (Window)strtoul(value, &end, 0);
            } else if (strcmp(arg, "--restore") == 0) {
                if (sscanf(value, "%dx%d", &o->restoreWidth, &o->restoreHeight) != 2 || o->restoreWidth < 1 ||
                    o->restoreHeight < 1) {
                    Die(2, "--restore needs WIDTHxHEIGHT: \"%s\"", value);
                }
                continue;
            } else if (strcmp(arg, "--name") == 0) {
                o->name = value;
                continue;
            } else if (strcmp(arg, "--key") == 0) {
                o->key = value;
                continue;
            } else if (strcmp(arg, "--count") == 0) {
                o->count = (int)strtol(value, &end, 10);
            } else if (strcmp(arg, "--timeout") == 0) {
                o->timeout = strtod(value, &end);
            } else if (strcmp(arg, "--verify") == 0) {
                o->verify = strtod(value, &end);
            } else {
                Die(2, "unknown argument \"%s\"", arg);
            }
            if (errno != 0 || end == value || *end != '\0') {
                Die(2, "bad value for %s: \"%s\"", arg, value);
            }
        }
    }
    if (o->key != NULL && ((o->window == 0 && o->name == NULL) || o->count != 0 || o->tall || o->noPress ||
                           o->restoreWidth != 0 || !(o->timeout > 0))) {
        Die(2, "--key needs --window or --name and takes only --timeout besides (see --help)");
    }
    if (o->key == NULL && ((o->window == 0 && o->name == NULL) || o->count < 1 || o->count > 1000 ||
                           !(o->timeout > 0) || !(o->verify > 0))) {
        Die(2, "needs --window or --name, --count 1..1000 and positive timeouts (see --help)");
    }
}

static int OnXError(Display* display, XErrorEvent* e)
{
    char text[256];
    XGetErrorText(display, e->error_code, text, sizeof text);
    Die(2, "X error: %s (request %d)", text, e->request_code);
    return 0;
}

/* The largest viewable top-level window named title. */
static Window FindByName(Display* display, Window root, const char* title)
{
    Window rootReturn, parent, *children = NULL;
    unsigned int n = 0;
    Window best = 0;
    long bestArea = -1;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &n)) {
        return 0;
    }
    for (unsigned int i = 0; i < n; ++i) {
        char* name = NULL;
        XWindowAttributes a;
        if (XFetchName(display, children[i], &name) && name != NULL) {
            if (strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable && (long)a.width * a.height > bestArea) {
                best = children[i];
                bestArea = (long)a.width * a.height;
            }
            XFree(name);
        }
    }
    if (children != NULL) {
        XFree(children);
    }
    return best;
}

typedef struct {
    int x, y, width, height; /* on the screen */
} TGeometry;

static TGeometry Geometry(Display* display, Window window)
{
    XWindowAttributes a;
    Window child;
    TGeometry g;
    XGetWindowAttributes(display, window, &a);
    XTranslateCoordinates(display, window, a.root, 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

static int PanelTop(int i)
{
    return kLayout.toolBar + i * kLayout.pitch;
}

/* Fills shown[i] with 1 when panel i's Start button is drawn. Reads one pixel
   column of the screen through the buttons' left part. */
static void ReadButtons(Display* display, Window root, const TGeometry* g, int count, int* shown)
{
    const int x = g->x + kLayout.startX + 6;
    const int height = PanelTop(count);
    XImage* image = XGetImage(display, root, x, g->y, 1, (unsigned int)height, AllPlanes, ZPixmap);
    if (image == NULL) {
        Die(2, "cannot read the screen at %d,%d (1x%d)", x, g->y, height);
    }
    for (int i = 0; i < count; ++i) {
        const unsigned long face = XGetPixel(image, 0, PanelTop(i) + kLayout.startY + kLayout.startH / 2);
        const unsigned long background = XGetPixel(image, 0, PanelTop(i) + 104);
        shown[i] = face != background;
    }
    XDestroyImage(image);
}

/* Types COMBO ("ctrl+u", "Return", ...) into window: focus, then the key
   presses through XTest, modifiers first, released in the opposite order. */
static void TypeKey(Display* display, Window window, const char* combo)
{
    KeyCode codes[8];
    int n = 0;
    char part[64];
    const char* p = combo;
    while (*p != '\0') {
        const char* end = strchr(p, '+');
        size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
        if (length == 0 || length >= sizeof part || n == (int)(sizeof codes / sizeof codes[0])) {
            Die(2, "bad key combination \"%s\"", combo);
        }
        memcpy(part, p, length);
        part[length] = '\0';
        KeySym sym = NoSymbol;
        if (strcmp(part, "ctrl") == 0) {
            sym = XK_Control_L;
        } else if (strcmp(part, "shift") == 0) {
            sym = XK_Shift_L;
        } else if (strcmp(part, "alt") == 0) {
            sym = XK_Alt_L;
        } else {
            sym = XStringToKeysym(part);
        }
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            Die(2, "no key \"%s\" on this display (in \"%s\")", part, combo);
        }
        codes[n++] = code;
        p += length;
        if (*p == '+') {
            ++p;
        }
    }
    if (n == 0) {
        Die(2, "bad key combination \"%s\"", combo);
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Sleep(150); /* the program has seen its focus come */
    for (int i = 0; i < n; ++i) {
        XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    }
    for (int i = n - 1; i >= 0; --i) {
        XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    }
    XSync(display, False);
    printf("zrn-press: typed %s into window 0x%lx\n", combo, (unsigned long)window);
    fflush(stdout);
}

static int CountShown(const int* shown, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += shown[i];
    }
    return n;
}

static void ListPanels(const char* what, const int* shown, int count, int value)
{
    printf("zrn-press: panels %s:", what);
    for (int i = 0; i < count; ++i) {
        if (shown[i] == value) {
            printf(" %d", i);
        }
    }
    printf("\n");
}

int main(int argc, char** argv)
{
    TOptions o;
    ParseOptions(argc, argv, &o);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        Die(2, "cannot open the display \"%s\"", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    }
    XSetErrorHandler(OnXError);
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        Die(2, "the X server has no XTest extension");
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const double start = Now();

    Window window = o.window;
    while (window == 0) {
        window = FindByName(display, root, o.name);
        if (window == 0) {
            if (Now() - start > o.timeout) {
                Die(1, "no window named \"%s\"", o.name);
            }
            Sleep(100);
        }
    }

    if (o.key != NULL) {
        TypeKey(display, window, o.key);
        XCloseDisplay(display);
        return 0;
    }

    const TGeometry before = Geometry(display, window);
    TGeometry g = before;
    const int needed = PanelTop(o.count) + kLayout.logHeight + 4;
    if (o.tall && g.height < needed) {
        if (needed > DisplayHeight(display, screen)) {
            Die(2, "the screen is %d px high; %d panels need %d", DisplayHeight(display, screen), o.count, needed);
        }
        XMoveResizeWindow(display, window, 0, 0, (unsigned int)g.width, (unsigned int)needed);
        XSync(display, False);
        for (;;) {
            g = Geometry(display, window);
            if (g.height >= needed && g.x == 0 && g.y == 0) {
                break;
            }
            if (Now() - start > o.timeout) {
                Die(1, "the window did not take the size %dx%d at 0,0 (it is %dx%d at %d,%d)", g.width, needed,
                    g.width, g.height, g.x, g.y);
            }
            Sleep(50);
        }
        printf("zrn-press: window %dx%d at 0,0 (was %dx%d at %d,%d)\n", g.width, g.height, before.width,
               before.height, before.x, before.y);
    }
    if (g.y + PanelTop(o.count) > DisplayHeight(display, screen) || g.height < PanelTop(o.count)) {
        Die(2, "panels 0..%d do not fit on the screen or in the window (use --tall and a tall screen)",
            o.count - 1);
    }

    int* shown = calloc((size_t)o.count, sizeof *shown);
    if (shown == NULL) {
        Die(2, "out of memory");
    }
    for (;;) {
        ReadButtons(display, root, &g, o.count, shown);
        if (CountShown(shown, o.count) == o.count) {
            break;
        }
        if (Now() - start > o.timeout) {
            printf("zrn-press: %d of %d Start buttons shown after %.1f s\n", CountShown(shown, o.count), o.count,
                   Now() - start);
            ListPanels("without one", shown, o.count, 0);
            fflush(stdout);
            return 1;
        }
        Sleep(100);
    }
    printf("zrn-press: %d Start buttons shown after %.3f s\n", o.count, Now() - start);
    fflush(stdout);
    if (o.noPress) {
        XCloseDisplay(display);
        free(shown);
        return 0;
    }

    /* From the lowest panel up, at the middle of each button. */
    const double pressAt = Now();
    for (int i = o.count - 1; i >= 0; --i) {
        const int x = g.x + kLayout.startX + kLayout.startW / 2;
        const int y = g.y + PanelTop(i) + kLayout.startY + kLayout.startH / 2;
        XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
    const double pressed = Now();
    printf("zrn-press: pressed %d buttons in %.0f us\n", o.count, (pressed - pressAt) * 1e6);
    fflush(stdout);

    int status = 0;
    for (;;) {
        ReadButtons(display, root, &g, o.count, shown);
        const int left = CountShown(shown, o.count);
        if (left == 0) {
            printf("zrn-press: all %d buttons gone after %.0f ms\n", o.count, (Now() - pressed) * 1e3);
            break;
        }
        if (Now() - pressed > o.verify) {
            printf("zrn-press: %d of %d buttons still shown %.1f s after the press\n", left, o.count, o.verify);
            ListPanels("still showing Start", shown, o.count, 1);
            status = 1;
            break;
        }
        Sleep(20);
    }
    /* The pointer leaves the panels, so no button stays under it. */
    XTestFakeMotionEvent(display, screen, g.x + g.width - 2, g.y + PanelTop(o.count) + 2, CurrentTime);

    if (o.restoreWidth > 0 && (g.height != o.restoreHeight || g.width != o.restoreWidth)) {
        XMoveResizeWindow(display, window, 0, 0, (unsigned int)o.restoreWidth, (unsigned int)o.restoreHeight);
        XSync(display, False);
        printf("zrn-press: window resized to %dx%d\n", o.restoreWidth, o.restoreHeight);
    }
    fflush(stdout);
    free(shown);
    XCloseDisplay(display);
    return status;
}
