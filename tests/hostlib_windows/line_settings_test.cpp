// How line settings are checked, carried in CommConfig and put into a DCB,
// and how port names and flush selectors are read.
#include "hostlib/windows/line_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "hostlib/windows/port_path.h"
#include "hostlib/windows/serial_port.h"

namespace {

// One row of settings (rate, data bits, parity letter, stop bits) and the code check_line must
// give for it.
struct LineCase {
    pelkor::LineSettings line;
    int32_t result;
};

TEST(LineSettings, LimitsOfRateDataBitsParityAndStopBits) {
    // Rates are tried on both sides of each limit: 300 and 115200 pass, 299 and 115201 do not.
    // Each refused row has a single bad field, so the code can only come from that field. Parity
    // letters are case-sensitive: 'E' passes, 'e' does not.
    const LineCase cases[] = {
        {{9600, 8, 'E', 1}, PELKOR_OK},
        {{300, 7, 'O', 2}, PELKOR_OK},
        {{115200, 8, 'N', 1}, PELKOR_OK},
        {{299, 8, 'E', 1}, PELKOR_BAD_RATE},
        {{115201, 8, 'E', 1}, PELKOR_BAD_RATE},
        {{0, 8, 'E', 1}, PELKOR_BAD_RATE},
        {{9600, 6, 'E', 1}, PELKOR_BAD_SETTINGS},
        {{9600, 9, 'E', 1}, PELKOR_BAD_SETTINGS},
        {{9600, 8, 'e', 1}, PELKOR_BAD_SETTINGS},
        {{9600, 8, 'M', 1}, PELKOR_BAD_SETTINGS},
        {{9600, 8, '\0', 1}, PELKOR_BAD_SETTINGS},
        {{9600, 8, 'E', 0}, PELKOR_BAD_SETTINGS},
        {{9600, 8, 'E', 3}, PELKOR_BAD_SETTINGS},
    };
    for (const LineCase& c : cases) {
        // Starts as null so that the check below shows check_line sets it on success too, to an
        // empty text.
        const char* fault = nullptr;
        EXPECT_EQ(pelkor::check_line(c.line, fault), c.result)
            << c.line.baud_rate << " " << int(c.line.data_bits) << int(c.line.parity)
            << int(c.line.stop_bits);
        EXPECT_NE(fault, nullptr);
        EXPECT_EQ(std::string(fault).empty(), c.result == PELKOR_OK);
    }
}

TEST(LineSettings, TravelInCommConfigFieldsAndBack) {
    // Four different values, none of them a default-looking 8 or 1, so that two swapped fields
    // would show.
    const pelkor::LineSettings line{19200, 7, 'O', 2};
    const CommConfig config = pelkor::comm_config_from_line(line);
    EXPECT_EQ(config.field0, 7u);
    EXPECT_EQ(config.field1, static_cast<uint32_t>('O'));
    EXPECT_EQ(config.baud_rate, 19200u);
    EXPECT_EQ(config.field3, 2u);
    // The remaining fields carry no line setting and must go out as zero.
    EXPECT_EQ(config.field4, 0u);
    EXPECT_EQ(config.field5, 0u);
    EXPECT_EQ(config.field6, 0u);

    const pelkor::LineSettings back = pelkor::line_from_comm_config(config);
    EXPECT_EQ(back.baud_rate, 19200u);
    EXPECT_EQ(back.data_bits, 7);
    EXPECT_EQ(back.parity, 'O');
    EXPECT_EQ(back.stop_bits, 2);
}

TEST(LineSettings, OversizedCommConfigFieldsDoNotWrapIntoValidSettings) {
    CommConfig config = pelkor::comm_config_from_line({9600, 8, 'E', 1});
    const char* fault = nullptr;
    for (uint32_t CommConfig::*field : {&CommConfig::field0, &CommConfig::field1, &CommConfig::field3}) {
        // A fresh copy each time, so only one field is out of range when the check runs.
        CommConfig changed = config;
        // Cut to its low 8 bits, 0x108 would be 8 again and pass as valid.
        changed.*field += 0x100;  // 0x108 data bits, 'E' + 256, 0x101 stop bits
        EXPECT_EQ(pelkor::check_line(pelkor::line_from_comm_config(changed), fault), PELKOR_BAD_SETTINGS);
    }
}

// The DCB values expected for a line. Stop bits are a DCB code, not a count: ONESTOPBIT is 0 and
// TWOSTOPBITS is 2.
struct DcbCase {
    pelkor::LineSettings line;
    BYTE parity;
    BOOL parity_check;  // and a byte with a parity error replaced by a NUL
    BYTE stop_bits;
};

TEST(LineSettings, GoIntoTheDcbWithoutHandshake) {
    const DcbCase cases[] = {
        {{9600, 8, 'E', 1}, EVENPARITY, TRUE, ONESTOPBIT},
        {{38400, 7, 'O', 2}, ODDPARITY, TRUE, TWOSTOPBITS},
        {{600, 8, 'N', 1}, NOPARITY, FALSE, ONESTOPBIT},
    };
    for (const DcbCase& c : cases) {
        // The DCB starts with values opposite to the expected ones, so a field that apply_line
        // leaves alone fails the test.
        DCB dcb{};
        dcb.fOutxCtsFlow = TRUE;  // whatever the port had before must not survive
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        dcb.fAbortOnError = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.XonChar = 0;  // as some port drivers report them
        dcb.XoffChar = 0;
        dcb.ErrorChar = '?';
        pelkor::apply_line(dcb, c.line);
        EXPECT_EQ(dcb.BaudRate, c.line.baud_rate);
        EXPECT_EQ(dcb.ByteSize, c.line.data_bits);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(static_cast<BOOL>(dcb.fParity), c.parity_check);
        EXPECT_EQ(static_cast<BOOL>(dcb.fErrorChar), c.parity_check);
        EXPECT_EQ(dcb.ErrorChar, 0);
        // With fNull set, Windows would discard received NULs, including those that replace bytes
        // with a parity error.
        EXPECT_FALSE(dcb.fNull) << "a NUL must reach the driver";
        EXPECT_EQ(dcb.StopBits, c.stop_bits);
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        // SetCommState refuses a DCB whose two characters are equal, even with XON/XOFF off.
        EXPECT_NE(dcb.XonChar, dcb.XoffChar);
    }
}

TEST(PortPath, PlainNamesGetTheDevicePrefixFullPathsStay) {
    // Without the prefix Windows opens only COM1 to COM9 by name, so COM12 depends on it. The
    // name's case is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"COM3", "\\\\.\\COM3"},
        {"COM12", "\\\\.\\COM12"},
        {"com7", "\\\\.\\com7"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"\\\\?\\GLOBALROOT\\Device\\Serial0", "\\\\?\\GLOBALROOT\\Device\\Serial0"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(pelkor::device_path(name), path) << name;
    }
}

TEST(FlushSelector, OneIsTransmitZeroIsReceiveOthersNothing) {
    // The abort flag ends pending transfers and the clear flag empties the driver's queue, for one
    // direction only.
    EXPECT_EQ(pelkor::purge_flags(1), static_cast<DWORD>(PURGE_TXABORT | PURGE_TXCLEAR));
    EXPECT_EQ(pelkor::purge_flags(0), static_cast<DWORD>(PURGE_RXABORT | PURGE_RXCLEAR));
    // 0x100 has a zero low byte, so a selector cut to 8 bits would wrongly purge the input.
    for (int32_t selector : {2, -1, 3, 0x100}) {
        EXPECT_EQ(pelkor::purge_flags(selector), 0u) << selector;
    }
}

}  // namespace
