"""kd2700 commands: text output, JSON parsed, exit codes."""
import json
import os
import re

import pytest

from conftest import NO_MODULE, ONE_MODULE, RESOURCE


def test_list_text_and_json(kd2700):
    result = kd2700("list")
    assert result.returncode == 0
    assert result.stdout.splitlines() == ["VXI0::55::INSTR  LA 55  slot 6",
                                          "VXI0::10::INSTR  LA 10  slot 5"]
    code, listing = kd2700.json("list")
    assert code == 0 and listing["interface_type"] == "VXI"
    assert [(m["resource"], m["logical_address"], m["slot"], m["interface"])
            for m in listing["modules"]] == [(RESOURCE, 55, 6, 0), ("VXI0::10::INSTR", 10, 5, 0)]


def test_port_configures_writes_and_shows(kd2700):
    code, port = kd2700.json("port", RESOURCE, "3", "--config", "output", "--clock", "on",
                             "--clock-source", "ttlt", "--clock-polarity", "inv", "--write", "0xA5")
    assert code == 0
    assert port == {"port": 3, "direction": "output", "clock": True, "clock_source": "ttlt",
                    "clock_polarity": "inv", "value": 0xA5, "resource": RESOURCE}


def test_resource_may_be_left_out_with_one_module(kd2700):
    chassis = kd2700.chassis(ONE_MODULE)
    result = kd2700("port", "1", chassis=chassis)
    assert result.returncode == 0
    assert result.stdout == "port 1  input   01011010  0x5A  clock off imm\n"
    code, idn = kd2700.json("idn", chassis=chassis)
    assert code == 0 and idn["resource"] == "VXI0::8::INSTR" and idn["serial"] == "KD27-001203"


def test_query_send_and_the_command_log(kd2700, tmp_path):
    log = tmp_path / "scpi.log"
    result = kd2700("log", str(log), "--", "send", RESOURCE, "SOUR:DATA:ENAB 2 ON")
    assert result.returncode == 0 and result.stdout == ""
    assert log.read_text().splitlines() == ["SOUR:DATA:ENAB 2 ON", "*ESR?"]
    code, answer = kd2700.json("query", RESOURCE, "*IDN?")
    assert code == 0 and answer["response"].split(",")[1] == "KD2700"


def test_trigger_set_and_show(kd2700):
    code, triggers = kd2700.json("trigger", RESOURCE, "--in", "5", "--out", "3", "--out-source",
                                 "ext2", "--out-polarity", "inv", "--fire")
    assert code == 0
    assert triggers["trigin"] == {"state": True, "line": 5}
    assert triggers["trigout"] == {"state": True, "line": 3, "source": "ext2", "polarity": "inv"}


def test_status_masks_and_bit_names(kd2700):
    code, status = kd2700.json("status", RESOURCE, "--clear", "--masks", "16,52,129")
    assert code == 0
    assert status["masks"] == {"service_request": 16, "event_status": 52, "operation": 129}
    assert status["status_byte"] == {"value": 0, "bits": []}
    text = kd2700("status", RESOURCE, "--masks", "16,52,129").stdout
    assert re.search(r"service request enable 0x10 +event status enable 0x34", text)


def test_errors_after_a_refused_command(kd2700, tmp_path):
    log = tmp_path / "x.log"
    result = kd2700("log", str(log), "--", "send", RESOURCE,
                    "SOUR:DATA:ENAB 9 ON;:SOUR:DATA:ENAB 8 ON")
    assert result.returncode == 1
    assert "0xBFFC0810" in result.stderr and '-222,"Data out of range"' in result.stderr


def test_selftest(kd2700):
    code, result = kd2700.json("selftest", RESOURCE)
    assert code == 0 and result == {"resource": RESOURCE, "result": 0, "message": "PASSED"}
    code, errors = kd2700.json("errors", RESOURCE)
    assert code == 0 and errors["errors"] == []


@pytest.mark.parametrize("args, chassis, exit_code, kind, status", [
    (["send", RESOURCE, "FOO"], None, 1, "driver", "0xBFFC0810"),
    (["port", RESOURCE, "1", "--write", "1"], None, 1, "driver", "0xBFFC0803"),  # input port
    (["port", RESOURCE, "6"], None, 2, "usage", None),  # the module has ports 0..5
    (["port", RESOURCE, "0", "--write", "256"], None, 2, "usage", None),
    (["port", RESOURCE, "0", "--clock", "on"], None, 2, "usage", None),
    (["query", RESOURCE, "*RST"], None, 2, "usage", None),
    (["idn"], None, 2, "usage", None),                      # two modules in the chassis
    (["idn", "VXI0::24::INSTR"], None, 3, "no_module", "0xBFFC0800"),
    (["idn", "VXI0::99::INSTR"], None, 3, "no_module", "0xBFFF0011"),
    # A name of an interface the simulated VISA does not serve: it refuses it.
    (["idn", "GPIB0::1::INSTR"], None, 1, "driver", "0xBFFF0012"),
    (["idn"], NO_MODULE, 3, "no_module", None),
])
def test_failures_have_distinct_exit_codes_and_json(kd2700, args, chassis, exit_code, kind, status):
    path = kd2700.chassis(chassis) if chassis else None
    text = kd2700(*args, chassis=path)
    assert text.returncode == exit_code and text.stderr.startswith("kd2700: ")
    if status:
        assert status in text.stderr
    code, report = kd2700.json(*args, chassis=path)
    assert code == exit_code and report["error"]["kind"] == kind
    if status:
        assert report["error"]["status_hex"] == status
        assert report["error"]["driver_message"] in report["error"]["message"]


@pytest.mark.parametrize("args", [["bogus"], ["port", "--bogus"], []])
def test_command_line_errors_are_usage_errors(kd2700, args):
    assert kd2700(*args).returncode == 2


COMMANDS = ["list", "idn", "query", "send", "port", "trigger", "status", "errors", "selftest",
            "log", "watch", "shell", "help"]


@pytest.mark.parametrize("args, message", [
    (["lis"], "unknown command 'lis'; did you mean 'list'?"),
    (["stauts", RESOURCE], "unknown command 'stauts'; did you mean 'status'?"),
    (["sel"], "unknown command 'sel'; did you mean 'selftest'?"),
    (["bogus"], "unknown command 'bogus'; the commands are " + ", ".join(COMMANDS)),
    ([], "no command given; the commands are " + ", ".join(COMMANDS)),
    (["--server", "127.0.0.1"], "no command given"),
    (["help", "prot"], "unknown command 'prot'; did you mean 'port'?"),
    # Values the tool can check itself are usage errors, before the module is reached.
    (["port", RESOURCE, "6"], "port 6 is outside 0..5"),
    (["port", RESOURCE, "-1"], "port -1 is outside 0..5"),
    (["port", RESOURCE, "0", "--write", "0x1FF"], "value 0x1FF is outside 0..255"),
    (["port", RESOURCE, "0", "--config", "sideways"], "bad direction 'sideways'"),
    (["trigger", RESOURCE, "--in", "8"], "TRIGIN line 8 is outside 0..7"),
    (["status", RESOURCE, "--masks", "1,2,256"], "mask 256 is outside 0..255"),
    (["watch", RESOURCE, "--count", "-1"], "--count is 0 (never stop) or more"),
    (["watch", RESOURCE, "--interval", "0"], "--interval is 0.01 to 3600 seconds"),
    (["send", RESOURCE, "*IDN?"], "'*IDN?' is a query (it has a '?'); use query"),
    (["port", RESOURCE], "PORT is required; see 'kd2700 port --help'"),
    (["query"], "TEXT is required; see 'kd2700 query --help'"),
    # The parser's own findings, with the command whose help tells the right form.
    (["idn", RESOURCE, "extra"], "not expected: extra; see 'kd2700 idn --help'"),
    (["watch", RESOURCE, "--interval", "soon"], "see 'kd2700 watch --help'"),
    # An unknown option is named, with the nearest the command has.
    (["port", RESOURCE, "0", "--bogus"], "unknown option '--bogus' for port; see 'kd2700 port --help'"),
    (["port", RESOURCE, "1", "--wirte", "1"],
     "unknown option '--wirte' for port; did you mean '--write'? see 'kd2700 port --help'"),
    (["port", "--wirte=3", RESOURCE, "1"], "unknown option '--wirte' for port; did you mean '--write'?"),
    (["watch", RESOURCE, "--cuont", "3"], "did you mean '--count'? see 'kd2700 watch --help'"),
    (["--bogus", "list"], "unknown option '--bogus'; see 'kd2700 --help'"),
    (["--jsno", "list"], "unknown option '--jsno'; did you mean '--json'? see 'kd2700 --help'"),
])
def test_usage_errors_say_what_is_wrong_as_text_and_json(kd2700, args, message):
    text = kd2700(*args)
    assert (text.returncode, text.stdout) == (2, "")
    assert text.stderr.startswith("kd2700: ") and message in text.stderr
    # --json anywhere on the line, even after the word the parser stops at.
    for at in (0, len(args)):
        with_json = args[:at] + ["--json"] + args[at:]
        result = kd2700(*with_json)
        assert result.returncode == 2, with_json
        report = json.loads(result.stdout)
        assert report["error"]["kind"] == "usage" and message in report["error"]["message"], with_json


@pytest.mark.parametrize("args", [
    ["list", "--json"], ["idn", "--json", RESOURCE], ["idn", RESOURCE, "--json"],
    ["port", RESOURCE, "0", "--json"], ["port", "--json", RESOURCE, "0", "--config", "output", "--write", "1"],
    ["status", RESOURCE, "--clear", "--json"], ["log", "{tmp}/scpi.log", "--json", "--", "idn", RESOURCE],
])
def test_json_is_accepted_anywhere(kd2700, tmp_path, args):
    args = [arg.replace("{tmp}", str(tmp_path)) for arg in args]
    result = kd2700(*args)
    assert result.returncode == 0, result.stderr
    answer = json.loads(result.stdout)
    assert "error" not in answer and answer


@pytest.mark.parametrize("args", [
    ["--server", "127.0.0.1:1", "idn", RESOURCE], ["idn", "--server", "127.0.0.1:1", RESOURCE],
    ["idn", RESOURCE, "--server=127.0.0.1:1"], ["log", "{tmp}/scpi.log", "--server", "127.0.0.1:1", "--", "idn", RESOURCE],
])
def test_server_is_accepted_anywhere(kd2700, tmp_path, args):
    # Nothing serves port 1: the simulated VISA says so, naming the server.
    result = kd2700(*[arg.replace("{tmp}", str(tmp_path)) for arg in args])
    assert result.returncode == 1, result.stderr
    assert "KDSIM_SERVER=127.0.0.1:1: connect to 127.0.0.1:1" in result.stderr


@pytest.mark.parametrize("args", [
    ["query", RESOURCE, "\udcff?"], ["port", RESOURCE, "\udcff"], ["\udcff"], ["idn", "VXI0::\udcff"],
])
def test_json_with_a_word_that_is_not_utf8_is_a_json_usage_error(kd2700, args):
    # (Python passes the surrogate on as the byte 0xFF.)
    for with_json in (["--json", *args], [*args, "--json"]):
        result = kd2700(*with_json)
        assert result.returncode == 2, (with_json, result.stderr)
        report = json.loads(result.stdout)
        assert report["error"]["kind"] == "usage", with_json
        assert "is not UTF-8 text, which JSON cannot carry" in report["error"]["message"]


def test_a_piped_json_shell_reports_a_word_that_is_not_utf8_and_goes_on():
    import subprocess
    from conftest import environment
    lines = [b"query \xff?", b"\xff?", b"port 1", b"idn"]
    result = subprocess.run([os.environ["KD2700"], "--json", "shell", RESOURCE],
                            input=b"".join(line + b"\n" for line in lines),
                            env=environment(KDSIM_CHASSIS=""), capture_output=True, timeout=60)
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(objects) == 4, result.stdout
    for refused in objects[:2]:  # a command's word, and a raw SCPI line
        assert refused["error"]["kind"] == "usage"
        assert "is not UTF-8 text, which JSON cannot carry" in refused["error"]["message"]
    assert objects[2]["port"] == 1 and objects[3]["model"] == "KD2700"
    assert result.returncode == 2


def test_json_version(kd2700):
    project = re.search(r"project\(KD2700 VERSION ([0-9.]+)",
                        open(os.path.join(os.environ["KD_SOURCE_DIR"], "CMakeLists.txt")).read())
    for args in (["--json", "--version"], ["--version", "--json"]):
        result = kd2700(*args)
        assert result.returncode == 0
        assert json.loads(result.stdout) == {"program": "kd2700", "version": project.group(1)}


def test_help_version_and_help_command(kd2700):
    general = kd2700("help")
    assert general.returncode == 0 and general.stdout == kd2700("--help").stdout
    assert "Usage: kd2700 [OPTIONS] COMMAND" in general.stdout
    assert all(re.search(rf"^  {command} ", general.stdout, re.M) for command in COMMANDS)
    for command in COMMANDS:
        assert kd2700("help", command).stdout == kd2700(command, "--help").stdout
    version = kd2700("--version")
    assert version.returncode == 0
    project = re.search(r"project\(KD2700 VERSION ([0-9.]+)",
                        open(os.path.join(os.environ["KD_SOURCE_DIR"], "CMakeLists.txt")).read())
    assert version.stdout == f"kd2700 {project.group(1)}\n"


@pytest.mark.parametrize("command, usage", [
    ("list", "list [OPTIONS]"),
    ("idn", "idn [OPTIONS] [RES]"),
    ("query", "query [OPTIONS] [RES] TEXT"),
    ("send", "send [OPTIONS] [RES] TEXT"),
    ("port", "port [OPTIONS] [RES] PORT"),
    ("trigger", "trigger [OPTIONS] [RES]"),
    ("status", "status [OPTIONS] [RES]"),
    ("errors", "errors [OPTIONS] [RES]"),
    ("selftest", "selftest [OPTIONS] [RES]"),
    ("log", "log [OPTIONS] FILE COMMAND..."),
    ("watch", "watch [OPTIONS] [RES]"),
    ("shell", "shell [OPTIONS] [RES]"),
    ("help", "help [OPTIONS] [COMMAND]"),
])
def test_every_command_has_help_naming_the_exit_codes(kd2700, command, usage):
    result = kd2700(command, "--help")
    assert result.returncode == 0
    assert result.stdout.splitlines()[1] == "Usage: kd2700 " + usage
    assert "2 usage error" in result.stdout and re.search(r"^  --json ", result.stdout, re.M)
    assert re.search(r"^  --server HOST\[:PORT\] ", result.stdout, re.M)


def test_a_lone_positional_is_the_commands_own_and_a_resource_name_is_res(kd2700):
    chassis = kd2700.chassis(ONE_MODULE)
    code, answer = kd2700.json("query", "*IDN?", chassis=chassis)
    assert code == 0 and answer["resource"] == "VXI0::8::INSTR"
    code, port = kd2700.json("port", "1", "--write", "0x5A", "--config", "output", chassis=chassis)
    assert code == 0 and (port["port"], port["value"]) == (1, 0x5A)
    result = kd2700("port", "VXI0::8::INSTR", chassis=chassis)
    assert result.returncode == 2 and "PORT is required" in result.stderr


def test_list_names_modules_by_names_that_open_on_a_mixed_chassis(kd2700):
    # The driver's scan gives one interface type for the whole list (the
    # first module's, GPIB-VXI here); the two VXI0 modules open only as VXI.
    mixed = os.path.join(os.environ["KD_SOURCE_DIR"], "sim", "chassis", "example-mixed.toml")
    result = kd2700("list", chassis=mixed)
    assert result.returncode == 0
    assert result.stdout.splitlines() == ["GPIB-VXI0::55::INSTR  LA 55  slot 4",
                                          "VXI0::8::INSTR  LA 8  slot 2",
                                          "VXI0::16::INSTR  LA 16  slot 3"]
    code, listing = kd2700.json("list", chassis=mixed)
    assert code == 0 and listing["interface_type"] == "GPIB-VXI"
    assert [(m["resource"], m["interface_type"]) for m in listing["modules"]] == [
        ("GPIB-VXI0::55::INSTR", "GPIB-VXI"), ("VXI0::8::INSTR", "VXI"), ("VXI0::16::INSTR", "VXI")]
    for module in listing["modules"]:
        code, idn = kd2700.json("idn", module["resource"], chassis=mixed)
        assert code == 0 and idn["model"] == "KD2700", module


def test_readme_commands_work_as_printed():
    root = os.environ["KD_SOURCE_DIR"]
    text = open(os.path.join(root, "README.md")).read()
    block = re.search(r"and the `kd2700` tool.*?```sh\n(.*?)```", text, re.S).group(1)
    commands = [line.split() for line in block.splitlines() if line]
    assert len(commands) == 3
    from conftest import environment
    import subprocess
    for command in commands:
        # The README names the preset's build folder; run the build under test.
        assert command[0].startswith("build/default/"), command
        binary = os.path.join(os.environ["KD_BUILD_DIR"], command[0][len("build/default/"):])
        result = subprocess.run([binary, *command[1:]], env=environment(KDSIM_CHASSIS=""),
                                capture_output=True, text=True)
        assert result.returncode == 0, (command, result.stderr)


def test_installed_tool_finds_the_installed_driver(tmp_path):
    import subprocess
    prefix = tmp_path / "prefix"
    for component in ("morvek", "simvisa", "cli"):
        subprocess.run(["cmake", "--install", os.environ["KD_BUILD_DIR"], "--prefix", str(prefix),
                        "--component", component], check=True, capture_output=True)
    env = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    result = subprocess.run([str(prefix / "bin" / "kd2700"), "list"], env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert len(result.stdout.splitlines()) == 2
    assert (prefix / "share" / "man" / "man1" / "kd2700.1").read_text().startswith(".TH KD2700 1")


@pytest.mark.parametrize("text, status, module_error", [
    ("FOO?", "0xBFFC0807", (-113, "Undefined header")),
    ("SOUR:DATA:ENAB? 9", "0xBFFC0807", (-222, "Data out of range")),
    ("?", "0xBFFC0807", (-102, "Syntax error")),
    ("*CLS ?", "0xBFFC0807", (-108, "Parameter not allowed")),
    # More than the module's input buffer holds in one message.
    ("*ESE 1;" * 10000 + "*ESE?", "0xBFFF0015", (-363, "Input buffer overrun")),
], ids=["undefined-header", "out-of-range", "syntax", "parameter", "over-input-buffer"])
def test_a_refused_query_names_the_modules_error(kd2700, text, status, module_error):
    # The module does not answer a query it refused: the driver's wait for the
    # answer runs out (in virtual time here), and the error queue says why.
    result = kd2700("query", RESOURCE, text)
    assert result.returncode == 1
    assert status in result.stderr
    assert f'module reports {module_error[0]},"{module_error[1]}"' in result.stderr
    code, report = kd2700.json("query", RESOURCE, text)
    assert code == 1 and report["error"]["status_hex"] == status
    assert report["error"]["module_error"] == {"code": module_error[0], "message": module_error[1]}


def close_standard_output():
    os.close(1)


@pytest.mark.parametrize("args, redirect", [
    (["list"], "/dev/full"),
    (["--json", "status", RESOURCE], "/dev/full"),
    (["idn", RESOURCE], "/dev/full"),
    (["list", "--help"], "/dev/full"),
    (["list"], None),                                  # standard output closed
    (["log", "{tmp}/scpi.log", "--", "list"], None),   # ... and the log must not take its place
])
def test_a_failed_write_to_standard_output_ends_the_tool_with_a_message(kd2700, tmp_path, args,
                                                                        redirect):
    import subprocess
    from conftest import environment
    args = [arg.replace("{tmp}", str(tmp_path)) for arg in args]
    output = open(redirect, "w") if redirect else None
    try:
        result = subprocess.run([os.environ["KD2700"], *args], env=environment(KDSIM_CHASSIS=""),
                                stdout=output, stderr=subprocess.PIPE, text=True, timeout=60,
                                preexec_fn=None if redirect else close_standard_output)
    finally:
        if output:
            output.close()
    assert result.returncode == 5
    assert result.stderr.startswith("kd2700: cannot write to standard output")
    log = tmp_path / "scpi.log"
    if log.exists():
        assert "VXI0" not in log.read_text()


def test_the_manual_and_the_readme_describe_every_command(kd2700):
    root = os.environ["KD_SOURCE_DIR"]
    manual = open(os.path.join(root, "cli", "kd2700.1")).read()
    section = manual.split(".SH COMMANDS\n")[1].split("\n.SH ")[0].splitlines()
    depth, entries = 0, []
    for i, line in enumerate(section[:-1]):
        depth += {".RS": 1, ".RE": -1}.get(line, 0)
        if line == ".TP" and depth == 0:  # not an option's entry within one
            entries.append(section[i + 1])
    # ".BI "port " "[RES] PORT"" -> port [RES] PORT: as the help's usage has it.
    described = {}
    for entry in entries:
        words = re.sub(r'^\.BI? ', "", entry).replace('"', "").replace("\\-", "-").split()
        described[words[0]] = " ".join(word for word in words[1:] if word != "--")
    assert list(described) == COMMANDS
    for command, arguments in described.items():
        usage = kd2700(command, "--help").stdout.splitlines()[1]
        assert usage.replace("[OPTIONS] ", "").startswith(f"Usage: kd2700 {command} {arguments}".strip())
    # Every option of the tool itself, the environment the simulated VISA
    # reads, and the server those name.
    sections = {part.split("\n", 1)[0]: part for part in manual.split("\n.SH ")}
    for option in re.findall(r"^  (?:-\w, ?)?(--[a-z-]+)", kd2700("--help").stdout, re.M):
        assert option.replace("-", "\\-") in sections["OPTIONS"], option
    assert all(f".B {name}\n" in sections["ENVIRONMENT"] for name in ("KDSIM_CHASSIS", "KDSIM_SERVER"))
    assert ".BR kdsim\\-server (1)" in sections["SEE ALSO"]
    readme = open(os.path.join(root, "cli", "README.md")).read()
    rows = [line.split("|")[1] for line in readme.splitlines() if line.startswith("| `")]
    assert sorted({re.findall(r"`(\w+)", row)[0] for row in rows} | {"query", "send"}) == sorted(COMMANDS)
