#pragma once

#include <array>
#include <string>

namespace kolvra {

class CBaseIntf;
class CSettings;

// What the "Serial Port Configuration" dialog (129) shows and decides, without its widgets: the
// port radios COM1 to COM4 that exist, the checked port and bit rate, and the choice on OK. The
// dialog window only mirrors it.
class SerialCfgModel {
public:
    static constexpr std::array<int, 7> BaudRates = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // What OK gives when no bit-rate radio is checked.
    static constexpr int FallbackBaudRate = 19200;

    SerialCfgModel(CBaseIntf& intf, const CSettings& settings, int baudRate, std::string portName);

    // OnInitDialog: builds the adapter list when there is none, shows the radio of each port
    // whose fourth character is 1 to 4, makes the remembered port current when none is (else
    // the first), and checks the radios of the current port and of the bit rate.
    void Init();
    // Port radio n (1 to 4): the port name's fourth character becomes the digit n.
    void ChoosePort(int n);
    // OK: the first checked bit rate in the order of BaudRates, FallbackBaudRate when none is.
    void Accept(int checkedRateIndex);

    const std::string& PortName() const { return m_PortName; }
    int BaudRate() const { return m_nBaudRate; }
    bool PortShown(int n) const { return n >= 1 && n <= 4 && m_PortShown[std::size_t(n - 1)]; }
    // 1 to 4, or 0 when the current port has no radio.
    int CheckedPort() const { return PortDigit(m_PortName); }
    // Index into BaudRates, -1 when the bit rate is none of them.
    int CheckedRate() const;

private:
    static int PortDigit(const std::string& name);

    CBaseIntf& m_Intf;
    const CSettings& m_Settings;
    int m_nBaudRate;
    std::string m_PortName;
    std::array<bool, 4> m_PortShown{};
};

// The seam that runs dialog 129 modally on a model after its Init: true when the user ended it
// with OK (the model then holds the choice), false on Cancel.
class SerialCfgDialog {
public:
    virtual ~SerialCfgDialog() = default;
    virtual bool Run(SerialCfgModel& model) = 0;
};

} // namespace kolvra
