#pragma once

#include <string>
#include <vector>

namespace kolvra {

class CBaseIntf;
class CSettings;
struct AdapterNode;

// What the "Network Configuration" dialog (133) shows and decides, without its widgets: the
// adapter rows, the device name in the edit field, the frame format radios and the choice on OK.
class NetCfgModel {
public:
    struct Row {
        std::string name;
        std::string description;
        std::string type; // "T.R." for Token Ring, "Eth." otherwise
    };

    NetCfgModel(CBaseIntf& intf, const CSettings& settings, bool standardFrames, std::string deviceName);

    // OnInitDialog: builds the adapter list when there is none, lists the adapters, makes the
    // remembered adapter current when none is (else the first) and shows it.
    void Init();
    // A click on the list: row (-1 when none is selected: row 0) becomes the device name.
    void ChooseRow(int row);
    // The edit field's text is what OK delivers.
    void SetDeviceName(std::string name) { m_DeviceName = std::move(name); }
    // The frame radios: 1130 standard DEC frames, 1131 IEEE 802.2/802.3 frames.
    void SetStandardFrames(bool standard) { m_bStandardFrames = standard; }

    const std::vector<Row>& Rows() const { return m_Rows; }
    const std::string& DeviceName() const { return m_DeviceName; }
    bool StandardFrames() const { return m_bStandardFrames; }
    // Both frame radios are disabled and unchecked while a Token Ring adapter is shown.
    bool FrameRadiosEnabled() const { return !m_bTokenRingShown; }

private:
    void Show(const AdapterNode* adapter);

    CBaseIntf& m_Intf;
    const CSettings& m_Settings;
    bool m_bStandardFrames;
    std::string m_DeviceName;
    std::vector<Row> m_Rows;
    std::vector<const AdapterNode*> m_RowAdapters;
    bool m_bTokenRingShown = false;
};

// The seam that runs dialog 133 modally on a model after its Init: true when the user ended it
// with OK (the model then holds the choice), false on Cancel.
class NetCfgDialog {
public:
    virtual ~NetCfgDialog() = default;
    virtual bool Run(NetCfgModel& model) = 0;
};

} // namespace kolvra
