# The driver's test programs, one per source: built for Linux
# (tests/CMakeLists.txt) and for Windows (cmake/windows.cmake).
set(MORVEK_TEST_NAMES
    exports_test
    instrument_answers_test
    instrument_clocking_test
    instrument_interrupts_test
    instrument_ports_test
    instrument_registers_test
    instrument_sequences_test
    instrument_status_test
    instrument_triggers_test
    locks_test
    log_test
    poll_schedule_test
    scan_test
    session_test
    status_test
    threads_test
    transport_test
    utility_test
    visa_binding_test)
