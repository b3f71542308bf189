"""Status registers and masks, the error queue and instrument errors."""
import pytest

import morvek


def test_masks_are_set_and_read_back(kd, log):
    kd.set_status_masks(0x10, 0x34, 0x81)
    assert [line for line in log() if line != "*ESR?"] == ["*SRE 16", "*ESE 52", "STAT:OPER:ENAB 129"]
    assert kd.status_masks() == morvek.StatusMasks(0x10, 0x34, 0x81)


def test_a_mask_out_of_range_sends_nothing(kd, log):
    with pytest.raises(morvek.ParameterError) as raised:
        kd.set_status_masks(0, 0, 256)
    assert raised.value.parameter == 4
    assert log() == []


def test_instrument_error_carries_the_error_queue_entry(kd):
    kd.clear_status()
    with pytest.raises(morvek.InstrumentError) as raised:
        kd.write("SOUR:DATA:ENAB 9 ON")
    assert raised.value.name == "MORVEK_ERROR_INSTR_ERROR"
    assert raised.value.queue_entry == (-222, "Data out of range")
    assert "-222" in str(raised.value)


@pytest.mark.parametrize("call, error", [
    (lambda kd: kd.write("FOO:BAR"), morvek.InstrumentError),
    # A query the module does not understand is never answered: the read runs out of time.
    (lambda kd: kd.query("FOO?"), morvek.NotReadyError),
])
def test_an_unknown_header_is_reported_with_its_queue_entry(kd, call, error):
    with pytest.raises(error) as raised:
        call(kd)
    assert raised.value.queue_entry == (-113, "Undefined header")
    assert str(raised.value).endswith("; module reports -113,Undefined header")
    # The entry was taken and the error flag with it: the next exchange succeeds.
    assert kd.idn().startswith("Morvek Instruments,KD2700,")
    assert kd.errors() == []


def test_errors_drains_the_queue_and_status_byte_shows_it(kd):
    kd.clear_status()
    # Three execution errors in one message: the exception takes the first entry.
    with pytest.raises(morvek.InstrumentError) as raised:
        kd.write("SOUR:DATA:ENAB 9 ON;:SOUR:DATA:ENAB 8 ON;:SOUR:DATA:ENAB 7 ON")
    assert raised.value.queue_entry == (-222, "Data out of range")
    assert kd.status_byte() & 0x04  # error queue not empty
    assert kd.errors() == [(-222, "Data out of range")] * 2
    assert kd.errors() == []
    assert kd.status_byte() & 0x04 == 0


def test_operation_complete(kd, log):
    kd.set_operation_complete()
    assert log()[-2:] == ["*OPC", "*ESR?"]
    assert kd.operation_complete() == 1


def test_status_register_code_out_of_range(kd):
    with pytest.raises(morvek.ParameterError):
        kd.status_register(6)
