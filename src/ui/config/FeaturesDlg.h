#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class FeaturesDlg;
}

namespace kolvra {

// "OEM Card Features List": which firmware releases of each card type support which feature,
// in a fixed-pitch font so the release ranges line up. Button "OK".
class CFeaturesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFeaturesDlg(QWidget* parent = nullptr);
    ~CFeaturesDlg() override;

private:
    std::unique_ptr<Ui::FeaturesDlg> m_Ui;
};

} // namespace kolvra
