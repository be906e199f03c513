// The program's entry: the log goes to standard output and the debugger, then the main thread runs.

#include "app/main_thread.h"
#include "engine/log/log.h"

int main()
{
    static zuk_log::composite_log log;
    log.add_log(&zuk_log::get_log());
    static zuk_log::windbg_log debugger;
    log.add_log(&debugger);
    zuk_log::set_log(&log);
    return app::run_main();
}
