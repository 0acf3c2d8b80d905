// ZarnexMonochromator: the instrument's Tango device server, named after its
// class as Tango's servers are. It takes Tango's usual arguments:
//   ZarnexMonochromator INSTANCE [-file=DB | -nodb -dlist a/b/c] [-ORBendPoint giop:tcp:IP:PORT]
#include <tango.h>

#include "controlling_terminal.h"
#include "monochromator_class.h"
#include "standard_output.h"

void Tango::DServer::class_factory() {
    add_class(zarnex::tango_server::MonochromatorClass::Init("ZarnexMonochromator"));
}

int main(int argc, char *argv[]) {
    zarnex::tango_server::LeaveTerminalButEndWithIt();
    zarnex::tango_server::LogLineByLine();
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
