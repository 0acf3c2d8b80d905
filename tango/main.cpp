// ZarnexMonochromator: the instrument's Tango device server, named after its
// class as Tango's servers are. It takes Tango's usual arguments:
//   ZarnexMonochromator INSTANCE [-file=DB | -nodb -dlist a/b/c] [-ORBendPoint giop:tcp:IP:PORT]
#include <tango.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "monochromator_class.h"

void Tango::DServer::class_factory() {
    add_class(zarnex::tango_server::MonochromatorClass::Init("ZarnexMonochromator"));
}

namespace {

// The library shows its messages (the positioning "Timeout" after 600 polls
// of one stage of a wavelength move) on standard error and, in the foreground
// of a controlling terminal, waits there for Enter. Nobody answers a device
// server, and the port's thread would wait for ever: the server gives up its
// controlling terminal, so the messages go to standard error alone.
void LeaveControllingTerminal() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    // A session leader that gives up its terminal hangs it up for the
    // terminal's foreground process group, which is then the server's own:
    // that hang-up is not for the server. One started from a shell is no
    // session leader, and nobody is hung up.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, &previous);
    ioctl(tty, TIOCNOTTY);
    sigaction(SIGHUP, &previous, nullptr);
    close(tty);
}

}  // namespace

int main(int argc, char *argv[]) {
    LeaveControllingTerminal();
    try {
        Tango::Util *tango = Tango::Util::init(argc, argv);
        tango->server_init(false);
        std::cout << "Ready to accept request" << std::endl;
        tango->server_run();
    } catch (const std::bad_alloc &) {
        std::cerr << "ZarnexMonochromator: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception &e) {
        Tango::Except::print_exception(e);
        std::cerr << "ZarnexMonochromator: ending on the exception above" << std::endl;
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
