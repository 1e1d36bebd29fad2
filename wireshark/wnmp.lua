-- WNMP, the management protocol of the 802.11 OEM radio cards, for Wireshark and tshark.
--
-- Kolvra's package installs this file where Wireshark loads Lua plugins for every user. From a
-- source tree:   tshark -X lua_script:wireshark/wnmp.lua -r session.pcapng
--
-- It reads WNMP in link-layer frames of type 0x88B5: Ethernet II, IEEE 802.3 with LLC/SNAP and
-- Token Ring with LLC/SNAP as the cards and Kolvra send them, and the Ethernet II frames in which
-- a Kolvra capture keeps the serial and PCMCIA messages. Header fields are big-endian; the
-- records inside (configuration, statistics, expansion information) keep their 16-bit values
-- least significant byte first, as the cards store them.
--
-- A request and its answer are linked both ways with the time between them (wnmp.response_in,
-- wnmp.request_in, wnmp.time). A capture is read once by tshark unless it is told to read twice
-- (-2): only then does a request know its answer, and is an unanswered firmware block flagged.

local wnmp = Proto("wnmp", "WNMP (OEM radio card management)")

local HEADER_SIZE = 6
local STATUS_SIZE = 71
local CARD_CONFIG_SIZE = 128
local EXT_CONFIG_MIN = 541
local CONFIG_BLOCK_SIZE = 1040
local STATS_SIZE = 88
local EXPANSION_ENTRY_SIZE = 48
local FIRMWARE_BLOCK_SIZE = 512

local EXT = 0x00B2

local command_names = {
    [0x00A0] = "WNMP_GETCFG",    [0x00A1] = "WNMP_SENDCFG",    [0x00A2] = "WNMP_SETCFG",
    [0x00A3] = "WNMP_SETCFGACK", [0x00A4] = "WNMP_REQSTATS",   [0x00A5] = "WNMP_SENDSTATS",
    [0x00A6] = "WNMP_CLRSTATS",  [0x00A7] = "WNMP_REQSTATUS",  [0x00A8] = "WNMP_SENDSTATUS",
    [0x00A9] = "WNMP_RESET",     [0x00AA] = "WNMP_TFTPSTART",  [0x00AB] = "WNMP_INFO",
    [0x00AC] = "WNMP_REQDEBUG",  [0x00AD] = "WNMP_DEBUG",      [0x00AE] = "WNMP_FWDATA",
    [0x00AF] = "WNMP_FWACK",     [0x00B2] = "EXT",             [0x00B3] = "WNMP_SARTEST",
}

local ext_names = {
    [0x00A0] = "WNMP_REQCFG", [0x00A1] = "WNMP_SENDCFG", [0x00A2] = "WNMP_SETCFG",
    [0x00A3] = "WNMP_SETCFGACK", [0x00A7] = "WNMP_REQSTATUS", [0x00A8] = "WNMP_SENDSTATS",
}

-- The answer each request gets; the same pairs hold among the extended sub-commands. A card
-- acknowledges the start of a local firmware update (WNMP_TFTPSTART without a server) as it
-- acknowledges each block.
local answer_of = {
    [0x00A0] = 0x00A1, [0x00A2] = 0x00A3, [0x00A4] = 0x00A5, [0x00A7] = 0x00A8, [0x00AA] = 0x00AF,
    [0x00AE] = 0x00AF,
}
local ext_answer_of = { [0x00A0] = 0x00A1, [0x00A2] = 0x00A3, [0x00A7] = 0x00A8 }

local run_time_texts = {
    [1] = "Unit has initialized",
    [2] = "Unit is associated with an Access Point",
    [3] = "Unit is not associated with any Access Point",
    [4] = "ARP request timed out",
    [5] = "TFTP transfer failed; checksum error",
    [6] = "TFTP transfer completed; flash being updated",
    [7] = "TFTP transfer failed; timed out",
    [8] = "TFTP transfer request received",
    [10] = "TCP connection established",
    [11] = "TCP or Telnet connection request failed",
    [12] = "TCP or Telnet connection; close forced by remote",
    [13] = "TCP connection closed; out of range or write failure",
    [14] = "TCP connection closed by remote",
    [15] = "Telnet connection established",
    [16] = "Telnet connection closed; out of range or write failure",
    [17] = "Telnet connection closed by remote",
    [18] = "TFTP transfer failed; unable to open connection",
    [19] = "TFTP transfer failed; bad file name or address",
    [21] = "TFTP transfer successful; memory flashed",
    [22] = "Socket locked",
    [23] = "Socket unlocked",
    [24] = "TFTP transfer failed; no local IP addr",
    [25] = "TFTP transfer failed; wrong file size",
    [26] = "TFTP transfer failed; flash error",
    [27] = "TFTP transfer failed; message out of sequence",
    [28] = "TFTP transfer failed; flash erase error",
}

-- Record layouts: name, offset, width, kind. The configuration names are those that
-- `kolvra-cli diff` prints.
local status_layout = {
    { "type", 1, 1, "u8", "Card type" },
    { "mac", 2, 6, "mac", "Card MAC address" },
    { "ip", 8, 4, "ipv4", "Card IP address" },
    { "firmware", 12, 16, "text", "Firmware version" },
    { "software", 28, 16, "text", "Software version" },
    { "name", 44, 16, "text", "Card name" },
    { "marker", 64, 1, "u8", "Marker" },
}

local config_layout = {
    { "LocalIpAddr", 2, 4, "ipv4" }, { "SubnetMask", 6, 4, "ipv4" },
    { "GatewayIpAddr", 10, 4, "ipv4" }, { "UnitName", 14, 16, "text" },
    { "PowerMode", 30, 1, "u8" }, { "PspAlgorithm", 31, 1, "u8" },
    { "PspBeaconMin", 32, 1, "u8" }, { "PspBeaconMax", 33, 1, "u8" },
    { "ConnInitiative", 38, 1, "u8" }, { "RemoteIpAddr", 40, 4, "ipv4" },
    { "CountryCode", 44, 1, "u8" }, { "ManagerMacAddr", 45, 6, "mac" },
    { "TcpUdpPort", 61, 2, "u16" }, { "VendorId", 63, 1, "u8" },
    { "ModelId", 64, 1, "u8" }, { "DeviceSpecificInfo", 65, 16, "bytes" },
    { "Wakeup", 81, 1, "u8" }, { "ConnFlags", 82, 1, "u8" },
    { "CmdEscape", 83, 1, "u8" }, { "QuietFlag", 84, 1, "u8" },
    { "RetryTimeout", 85, 2, "u16" }, { "Diversity", 87, 1, "u8" },
    { "IoMode", 88, 1, "u8" }, { "DhcpFlags", 89, 1, "u8" },
    { "DhcpTimeout", 90, 1, "u8" }, { "MsgPrefix", 92, 1, "u8" },
    { "Protocol", 93, 1, "u8" }, { "DataFormat", 94, 1, "u8" },
    { "EssId", 95, 32, "text" }, { "SerialBaud", 127, 1, "u8" },
    { "StructLength", 128, 2, "u16" }, { "StructVersion", 130, 2, "u16" },
    { "TxPower", 132, 1, "u8" }, { "RfPreamble", 133, 1, "u8" },
    { "BasicRates", 134, 1, "u8" }, { "TxRates", 135, 1, "u8" },
    { "OverrideChannel", 136, 1, "u8" }, { "Serial2Baud", 137, 1, "u8" },
    { "PreferredApMac", 138, 6, "mac" }, { "MandatoryApMac", 144, 6, "mac" },
    { "WepKey1", 150, 14, "wep" }, { "WepKey2", 164, 14, "wep" },
    { "WepKey3", 178, 14, "wep" }, { "WepKey4", 192, 14, "wep" },
    { "WepKeyIndex", 206, 1, "u8" }, { "AuthAlgorithm", 207, 1, "u8" },
    { "WepFlags", 208, 1, "u8" }, { "EnableApplication", 210, 1, "u8" },
    { "RestartDelay188", 279, 1, "u8" }, { "AdHocEnable", 280, 1, "u8" },
    { "ApplicationData", 281, 256, "bytes" }, { "PowerDownEnable", 537, 1, "u8" },
    { "PowerOffTimeout", 538, 1, "u8" }, { "MinPowerOnTime", 539, 1, "u8" },
    { "PowerOffIdleTimeout", 540, 1, "u8" },
}

local stats_layout = {
    { "usSecondsOfOperation", "Seconds of Operation" }, { "usPacketsReceived", "Packets Received" },
    { "usUnbufferablePackets", "Unbufferable Packets" }, { "usPacketsTransmitted", "Packets Transmitted" },
    { "usDiscardedPackets", "Discarded Packets" }, { "usFramesReceived", "Frame RX Okay" },
    { "usFramesTransmitted", "Frame TX Okay" }, { "usInterrupts", "Interrupts" },
    { "usInvalidPackets", "Invalid Packet" }, { "usSerialCommErrors", "Serial Comm Error" },
    { "usBufferOverflows", "Buffer Overflow" }, { "usOverrunErrors", "Overrun Error" },
    { "usFramingErrors", "Framing Error" }, { "usParityErrors", "Parity Error" },
    { "usBufferNotAvailable", "Buffer Not Available" }, { "usOpenCall" }, { "usOpenListen" },
    { "usOpenOK" }, { "usOpenErr1" }, { "usWriteErr1" }, { "usClosed" }, { "usTimeout" },
    { "usSerialXchar" }, { "usNumAp" }, { "ausRoam1" }, { "ausRoam2" }, { "ausRoam3" },
    { "ausRoam4" }, { "ausRoam5" }, { "ausRoam6" }, { "ausRoam7" }, { "ausRoam8" },
    { "ApMacAddr", "AP MAC address", 6 }, { "usApRssI" }, { "usSpare3" }, { "usSpare4" },
    { "usMacTx" }, { "usMacRx" }, { "usTxRetry" }, { "usDupRx" }, { "usNumBufs" }, { "usErrNoBuf" },
}

-- Fields ------------------------------------------------------------------------------------

local f = wnmp.fields
f.cmd = ProtoField.uint16("wnmp.cmd", "Command", base.HEX, command_names)
f.name = ProtoField.string("wnmp.name", "Command name")
f.seq = ProtoField.uint16("wnmp.seq", "Sequence number", base.DEC)
f.length = ProtoField.uint16("wnmp.length", "Payload length", base.DEC)
f.subcmd = ProtoField.uint16("wnmp.subcmd", "Sub-command", base.HEX, ext_names)
f.payload = ProtoField.bytes("wnmp.payload", "Payload")
f.request_in = ProtoField.framenum("wnmp.request_in", "Request in frame", base.NONE, frametype.REQUEST)
f.response_in = ProtoField.framenum("wnmp.response_in", "Answer in frame", base.NONE, frametype.RESPONSE)
f.time = ProtoField.relative_time("wnmp.time", "Time since request")

local function record_fields(prefix, layout, label_of)
    local fields = {}
    for _, entry in ipairs(layout) do
        local name, kind = entry[1], entry[4]
        local abbrev, label = prefix .. name, label_of(entry)
        local field
        if kind == "u8" then
            field = ProtoField.uint8(abbrev, label, base.DEC)
        elseif kind == "u16" then
            field = ProtoField.uint16(abbrev, label, base.DEC)
        elseif kind == "ipv4" then
            field = ProtoField.ipv4(abbrev, label)
        elseif kind == "mac" then
            field = ProtoField.ether(abbrev, label)
        elseif kind == "bytes" then
            field = ProtoField.bytes(abbrev, label)
        else -- text, wep (a WEP key shows its kind, never its bytes)
            field = ProtoField.string(abbrev, label)
        end
        fields[name] = field
        f[abbrev] = field
    end
    return fields
end

local status_fields = record_fields("wnmp.status.", status_layout, function(e) return e[5] end)
local config_fields = record_fields("wnmp.config.", config_layout, function(e) return e[1] end)
local stats_as_layout = {}
for i, entry in ipairs(stats_layout) do
    local width = entry[3] or 2
    stats_as_layout[i] = { entry[1], (i - 1) * 2 + (i > 33 and 4 or 0), width,
                           width == 6 and "mac" or "u16", entry[2] or entry[1] }
end
local stats_fields = record_fields("wnmp.stats.", stats_as_layout, function(e) return e[5] end)

f.config_checksum = ProtoField.uint8("wnmp.config.checksum", "Checksum", base.HEX)
f.config_checksum_good = ProtoField.bool("wnmp.config.checksum_good", "Checksum good")
f.exp_entry = ProtoField.none("wnmp.exp.entry", "Expansion entry")
f.exp_block = ProtoField.string("wnmp.exp.block", "Block name")
f.exp_segment = ProtoField.uint16("wnmp.exp.segment", "Segment", base.HEX)
f.exp_length = ProtoField.uint32("wnmp.exp.length", "Length (bytes)", base.HEX)
f.exp_version = ProtoField.string("wnmp.exp.version", "Version")
f.info_text = ProtoField.string("wnmp.info.text", "Text")
f.info_code = ProtoField.uint16("wnmp.info.code", "Run-time message code", base.DEC)
f.info_meaning = ProtoField.string("wnmp.info.meaning", "Meaning")
f.fw_block = ProtoField.uint16("wnmp.fw.block", "Firmware block", base.DEC)
f.fw_length = ProtoField.uint16("wnmp.fw.length", "Block length", base.DEC)
f.fw_last = ProtoField.bool("wnmp.fw.last", "Last block")
f.tftp_server = ProtoField.ipv4("wnmp.tftp.server", "TFTP server")
f.tftp_file = ProtoField.string("wnmp.tftp.file", "File")

local e = wnmp.experts
e.short = ProtoExpert.new("wnmp.short", "Shorter than the 6-byte WNMP header",
                          expert.group.MALFORMED, expert.severity.ERROR)
e.truncated = ProtoExpert.new("wnmp.truncated", "Message cut short",
                              expert.group.MALFORMED, expert.severity.ERROR)
e.record_short = ProtoExpert.new("wnmp.record_short", "Record cut short",
                                 expert.group.MALFORMED, expert.severity.ERROR)
e.unknown = ProtoExpert.new("wnmp.unknown", "Unknown WNMP command",
                            expert.group.UNDECODED, expert.severity.WARN)
e.bad_checksum = ProtoExpert.new("wnmp.bad_checksum", "Configuration checksum wrong",
                                 expert.group.CHECKSUM, expert.severity.ERROR)
e.no_answer = ProtoExpert.new("wnmp.no_answer", "Firmware block not acknowledged",
                              expert.group.SEQUENCE, expert.severity.WARN)
e.run_time = ProtoExpert.new("wnmp.run_time", "Run-time message",
                             expert.group.RESPONSE_CODE, expert.severity.CHAT)

-- Records -------------------------------------------------------------------------------------

local function add_record_field(tree, field, range, kind)
    if kind == "u16" then
        tree:add_le(field, range)
    elseif kind == "text" then
        tree:add(field, range, range:stringz())
    elseif kind == "wep" then
        local length = range(0, 1):uint()
        local text = length == 0 and "none" or length == 5 and "40-bit key" or length == 13 and "128-bit key"
                     or string.format("length %u (no key)", length)
        tree:add(field, range, text)
    else
        tree:add(field, range)
    end
end

-- Adds the fields of layout that lie within the record's length; a field the record does not
-- reach is left out, and a record shorter than expected is flagged.
local function add_record(tree, tvb, layout, fields, length, expected, what)
    for _, entry in ipairs(layout) do
        local name, offset, width, kind = entry[1], entry[2], entry[3], entry[4]
        if offset + width <= length then
            add_record_field(tree, fields[name], tvb(offset, width), kind)
        end
    end
    if length < expected then
        tree:add_proto_expert_info(e.record_short, string.format("%s cut short: %d of %d bytes",
                                                                 what, length, expected))
    end
end

local function sum_bytes(range)
    local sum = 0
    for i = 0, range:len() - 1 do
        sum = (sum + range(i, 1):uint()) % 256
    end
    return sum
end

-- A configuration record: 128 bytes for the basic one, StructLength bytes for the extended
-- one; in a write it is followed by its checksum, the sum of its bytes modulo 256.
local function add_config(tree, tvb, extended, with_checksum)
    local available = tvb:len()
    local length = CARD_CONFIG_SIZE
    if extended then
        length = available >= 130 and tvb(128, 2):le_uint() or EXT_CONFIG_MIN
        if length < EXT_CONFIG_MIN or length > CONFIG_BLOCK_SIZE then
            tree:add_proto_expert_info(e.record_short,
                string.format("StructLength %d lies outside %d to %d", length, EXT_CONFIG_MIN, CONFIG_BLOCK_SIZE))
            length = math.min(available, CONFIG_BLOCK_SIZE)
        end
    end
    local held = math.min(length, available)
    local subtree = tree:add(wnmp, tvb(0, held), extended and "Extended configuration" or "Configuration")
    add_record(subtree, tvb, config_layout, config_fields, held, length, "Configuration record")
    if not with_checksum then
        return
    end
    if available < length + 1 then
        subtree:add_proto_expert_info(e.record_short, "No checksum after the configuration record")
        return
    end
    local stated = tvb(length, 1):uint()
    local computed = sum_bytes(tvb(0, length))
    subtree:add(f.config_checksum, tvb(length, 1))
    local good = subtree:add(f.config_checksum_good, tvb(length, 1), stated == computed)
    good:set_generated()
    if stated ~= computed then
        good:add_proto_expert_info(e.bad_checksum,
            string.format("Configuration checksum 0x%02X wrong; the record sums to 0x%02X", stated, computed))
    end
end

local function add_status(tree, tvb, pinfo)
    local subtree = tree:add(wnmp, tvb(), "Status")
    add_record(subtree, tvb, status_layout, status_fields, tvb:len(), STATUS_SIZE, "Status record")
    if tvb:len() >= 60 then
        pinfo.cols.info:append(string.format(" %s %s", tostring(tvb(2, 6):ether()), tvb(44, 16):stringz()))
    end
end

local function add_stats(tree, tvb)
    local subtree = tree:add(wnmp, tvb(), "Statistics")
    add_record(subtree, tvb, stats_as_layout, stats_fields, tvb:len(), STATS_SIZE, "Statistics record")
end

-- Entries of 48 bytes until one whose first byte is 0 or the end of the data.
local function add_expansion(tree, tvb)
    local subtree = tree:add(wnmp, tvb(), "Expansion information")
    local offset = 0
    while tvb:len() - offset >= EXPANSION_ENTRY_SIZE and tvb(offset, 1):uint() ~= 0 do
        local entry = subtree:add(f.exp_entry, tvb(offset, EXPANSION_ENTRY_SIZE))
        local name = tvb(offset, 24):stringz()
        entry:add(f.exp_block, tvb(offset, 24), name)
        entry:add_le(f.exp_segment, tvb(offset + 24, 2))
        entry:add(f.exp_length, tvb(offset + 26, 2), tvb(offset + 26, 2):le_uint() * 16)
        entry:add(f.exp_version, tvb(offset + 28, 20), tvb(offset + 28, 20):stringz())
        entry:set_text(string.format("Expansion entry: %s", name))
        offset = offset + EXPANSION_ENTRY_SIZE
    end
    local left = tvb:len() - offset
    if left > 0 and tvb(offset, 1):uint() ~= 0 then
        subtree:add_proto_expert_info(e.record_short,
            string.format("Expansion entry cut short: %d of %d bytes", left, EXPANSION_ENTRY_SIZE))
    end
end

-- "#0001" and what the card means by it, as the host gets it from any medium.
local function add_info(tree, tvb, pinfo)
    local text = tvb():string()
    tree:add(f.info_text, tvb(), text)
    local digits = text:match("^#(%d%d%d%d)")
    if digits then
        local code = tonumber(digits)
        tree:add(f.info_code, tvb(1, 4), code)
        local meaning = run_time_texts[code] or "unknown run-time message"
        tree:add(f.info_meaning, tvb(0, 5), meaning):set_generated()
        tree:add_proto_expert_info(e.run_time, string.format("#%s %s", digits, meaning))
        pinfo.cols.info:append(string.format(" #%s %s", digits, meaning))
    else
        pinfo.cols.info:append(" " .. text)
    end
end

local function add_tftp_start(tree, tvb)
    if tvb:len() >= 4 then
        tree:add(f.tftp_server, tvb(0, 4))
    end
    if tvb:len() > 4 then
        tree:add(f.tftp_file, tvb(4), tvb(4):stringz())
    end
end

-- Request and answer -------------------------------------------------------------------------

-- Filled on the first pass, read on every pass: per frame, its request or answer and when it came.
local requests_waiting = {}
local links = {}

function wnmp.init()
    requests_waiting = {}
    links = {}
end

-- Key of a conversation step: the host's address (source of the request, destination of the
-- answer), the sequence number and the answer's code.
local function link_key(host, seq, answer)
    return string.format("%s/%d/%s", tostring(host), seq, answer)
end

local function note_request(pinfo, seq, answer)
    if pinfo.visited or not answer then
        return
    end
    requests_waiting[link_key(pinfo.src, seq, answer)] = { frame = pinfo.number, time = pinfo.abs_ts }
    links[pinfo.number] = links[pinfo.number] or {}
end

local function note_answer(pinfo, seq, code)
    if pinfo.visited then
        return
    end
    local request = requests_waiting[link_key(pinfo.dst, seq, code)]
    if not request then
        return
    end
    links[pinfo.number] = { request = request.frame, delay = pinfo.abs_ts - request.time }
    local request_link = links[request.frame]
    request_link.answer = request_link.answer or pinfo.number
end

local function add_links(tree, pinfo, is_firmware_block)
    local link = links[pinfo.number]
    if not link then
        return
    end
    if link.answer then
        tree:add(f.response_in, link.answer):set_generated()
    elseif is_firmware_block and pinfo.visited then
        tree:add_proto_expert_info(e.no_answer)
    end
    if link.request then
        tree:add(f.request_in, link.request):set_generated()
        tree:add(f.time, NSTime.new(math.floor(link.delay), math.floor((link.delay % 1) * 1e9 + 0.5)))
            :set_generated()
    end
end

-- Dissector -----------------------------------------------------------------------------------

local function dissect_payload(code, sub, payload, tree, pinfo)
    if code == 0x00A8 then
        add_status(tree, payload, pinfo)
    elseif code == 0x00A1 or code == 0x00A3 then
        add_config(tree, payload, false, false)
    elseif code == 0x00A2 then
        add_config(tree, payload, false, true)
    elseif code == 0x00A5 then
        add_stats(tree, payload)
    elseif code == 0x00AB then
        add_info(tree, payload, pinfo)
    elseif code == 0x00AA then
        add_tftp_start(tree, payload)
    elseif code == EXT and sub then
        if sub == 0x00A1 or sub == 0x00A3 then
            add_config(tree, payload, true, false)
        elseif sub == 0x00A2 then
            add_config(tree, payload, true, true)
        elseif sub == 0x00A8 then
            add_expansion(tree, payload)
        end
    end
end

function wnmp.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "WNMP"
    local available = tvb:len()
    local subtree = tree:add(wnmp, tvb(0, math.min(available, HEADER_SIZE)))
    if available < HEADER_SIZE then
        subtree:add_proto_expert_info(e.short, string.format("%d bytes: shorter than the 6-byte WNMP header", available))
        pinfo.cols.info = "WNMP, malformed: shorter than its header"
        return available
    end
    local code, seq, length = tvb(0, 2):uint(), tvb(2, 2):uint(), tvb(4, 2):uint()
    subtree:add(f.cmd, tvb(0, 2))
    subtree:add(f.seq, tvb(2, 2))
    subtree:add(f.length, tvb(4, 2))
    local present = math.min(length, available - HEADER_SIZE)
    local message = HEADER_SIZE + present
    subtree:set_len(message)

    local sub, name
    if code == EXT and present >= 2 then
        sub = tvb(6, 2):uint()
        subtree:add(f.subcmd, tvb(6, 2))
        name = "EXT " .. (ext_names[sub] or string.format("0x%04X", sub))
    else
        name = command_names[code]
    end
    if not name then
        subtree:add_proto_expert_info(e.unknown, string.format("Unknown WNMP command 0x%04X", code))
        name = string.format("0x%04X", code)
    end
    subtree:add(f.name, tvb(0, 2), name):set_generated()
    subtree:append_text(string.format(", %s, seq %d", name, seq))
    pinfo.cols.info = string.format("%s seq=%d len=%d", name, seq, length)

    if present < length then
        subtree:add_proto_expert_info(e.truncated,
            string.format("Message cut short: the header says %d payload bytes, %d came", length, present))
        pinfo.cols.info:append(" [cut short]")
    end
    if present > 0 then
        local offset = sub and 8 or HEADER_SIZE
        subtree:add(f.payload, tvb(HEADER_SIZE, present))
        if offset < message then
            dissect_payload(code, sub, tvb(offset, message - offset):tvb(), subtree, pinfo)
        end
    end

    if code == 0x00AE then
        subtree:add(f.fw_block, tvb(2, 2))
        subtree:add(f.fw_length, tvb(4, 2))
        subtree:add(f.fw_last, tvb(4, 2), length < FIRMWARE_BLOCK_SIZE):set_generated()
    end
    if sub then
        note_request(pinfo, seq, ext_answer_of[sub] and ("EXT" .. ext_answer_of[sub]))
        note_answer(pinfo, seq, "EXT" .. sub)
    else
        note_request(pinfo, seq, answer_of[code] and tostring(answer_of[code]))
        note_answer(pinfo, seq, tostring(code))
    end
    add_links(subtree, pinfo, code == 0x00AE)
    -- What follows the message (Ethernet pads short frames) is left to the frame's dissector.
    return message
end

DissectorTable.get("ethertype"):add(0x88B5, wnmp)
