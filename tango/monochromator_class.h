// The Tango class of the instrument's devices, ZarnexMonochromator.
#pragma once

#include <tango.h>

#include <string>
#include <vector>

namespace zarnex::tango_server {

class MonochromatorClass : public Tango::DeviceClass {
public:
    // The class, made once for the server.
    static MonochromatorClass *Init(const char *name);

protected:
    explicit MonochromatorClass(std::string &name);
    void command_factory() override;
    void attribute_factory(std::vector<Tango::Attr *> &attributes) override;

private:
    void device_factory(const Tango::DevVarStringArray *names) override;

    static MonochromatorClass *instance_;
};

}  // namespace zarnex::tango_server
