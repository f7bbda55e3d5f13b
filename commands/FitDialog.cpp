#include "commands/FitDialog.h"

#include "commands/PrimitiveRefit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr int kMaxRows = 2000;

}  // namespace

bool NumItem::operator<(const QTableWidgetItem& other) const
{
    if (const auto* num = dynamic_cast<const NumItem*>(&other)) return value < num->value;
    return QTableWidgetItem::operator<(other);
}

FitDialog::FitDialog(FitKind kind, const PointCloud& source, QWidget* parent,
                     const std::array<double, 3>& originOffset, int lengthDecimals)
    : QDialog(parent), kind(kind), originOffset(originOffset), points(source),
      excluded(qsizetype(source.pointCount()), std::uint8_t(0)),
      residuals(qsizetype(source.pointCount()), 0.0f)
{
    setWindowTitle(tr("Fit"));
    resize(680, 560);
    auto* layout = new QVBoxLayout(this);

    summaryLabel = new QLabel(this);
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);

    table = new QTableWidget(0, 6, this);
    table->setHorizontalHeaderLabels({tr("Use"), tr("#"), tr("Dev"), tr("X"), tr("Y"), tr("Z")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    layout->addWidget(table, 1);

    auto* limitRow = new QHBoxLayout();
    limitRow->addWidget(new QLabel(tr("Deviation limit:"), this));
    limitSpin = new QDoubleSpinBox(this);
    limitSpin->setDecimals(lengthDecimals);
    limitSpin->setRange(0.0, 1e9);
    limitSpin->setValue(0.0);
    limitSpin->setSpecialValueText(tr("off"));
    limitRow->addWidget(limitSpin);
    withinLimitCheck = new QCheckBox(tr("Show only within limit"), this);
    limitRow->addWidget(withinLimitCheck);
    auto* excludeButton = new QPushButton(tr("Exclude > limit"), this);
    limitRow->addWidget(excludeButton);
    limitRow->addStretch();
    layout->addLayout(limitRow);

    auto* actionRow = new QHBoxLayout();
    auto* autoButton = new QPushButton(tr("Auto-reject 3 sigma"), this);
    auto* refitButton = new QPushButton(tr("Refit"), this);
    auto* resetButton = new QPushButton(tr("Reset exclusions"), this);
    actionRow->addWidget(autoButton);
    actionRow->addWidget(refitButton);
    actionRow->addWidget(resetButton);
    actionRow->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    actionRow->addWidget(buttons);
    layout->addLayout(actionRow);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(autoButton, &QPushButton::clicked, this, &FitDialog::autoReject);
    connect(refitButton, &QPushButton::clicked, this, &FitDialog::refit);
    connect(resetButton, &QPushButton::clicked, this, &FitDialog::resetExclusions);
    connect(excludeButton, &QPushButton::clicked, this, &FitDialog::excludeAboveLimit);
    connect(table, &QTableWidget::itemChanged, this, &FitDialog::onItemChanged);
    connect(withinLimitCheck, &QCheckBox::toggled, this, [this](bool) { onWithinLimitToggled(); });
    connect(limitSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double) { onLimitChanged(); });

    refit();
}

FitDialog::~FitDialog() = default;

PointCloud FitDialog::includedPoints() const
{
    PointCloud out;
    const std::size_t n = points.pointCount();
    const bool withColors = points.hasFullColors();
    const qsizetype kept = qsizetype(n) - excludedCount();
    out.positions.resize(3 * kept);
    if (withColors) out.colors.resize(3 * kept);
    const float* p = points.positions.constData();
    const std::uint8_t* c = points.colors.constData();
    float* op = out.positions.data();
    std::uint8_t* oc = withColors ? out.colors.data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        if (excluded[qsizetype(i)] != 0) continue;
        std::copy(p + 3 * i, p + 3 * i + 3, op);
        op += 3;
        if (oc) {
            std::copy(c + 3 * i, c + 3 * i + 3, oc);
            oc += 3;
        }
    }
    out.updateBounds();
    return out;
}

int FitDialog::excludedCount() const
{
    return int(std::count_if(excluded.cbegin(), excluded.cend(), [](std::uint8_t b) { return b != 0; }));
}

bool FitDialog::modelValid() const
{
    switch (kind) {
    case FitPlane: return plane.valid;
    case FitSphere: return sphere.valid;
    case FitCylinder: return cylinder.valid;
    case FitCircle: return circle.valid;
    }
    return false;
}

void FitDialog::refit()
{
    const PointCloud included = includedPoints();
    // Too few points keep whatever model the dialog already holds.
    if (included.pointCount() >= 3) {
        switch (kind) {
        case FitPlane: plane = fitPlanePca(included); break;
        case FitSphere: sphere = refitSphere(included); break;
        case FitCylinder: cylinder = fitCylinderRobust(included); break;
        case FitCircle: circle = refitCircle(included); break;
        }
    }
    computeResiduals();
    rebuildTable();
    updateSummary();
}

void FitDialog::computeResiduals()
{
    const qsizetype n = qsizetype(points.pointCount());
    residuals.fill(0.0f, n);
    if (!modelValid()) return;
    const float* p = points.positions.constData();
    float* out = residuals.data();
    for (qsizetype i = 0; i < n; ++i, p += 3) {
        const QVector3D q(p[0], p[1], p[2]);
        float r = 0.0f;
        switch (kind) {
        case FitPlane: r = std::fabs(QVector3D::dotProduct(q - plane.centroid, plane.normal)); break;
        case FitSphere: r = std::fabs((q - sphere.centre).length() - sphere.radius); break;
        case FitCylinder: {
            const QVector3D d = q - cylinder.axisPoint;
            const float t = QVector3D::dotProduct(d, cylinder.axisDirection);
            r = std::fabs((d - t * cylinder.axisDirection).length() - cylinder.radius);
            break;
        }
        case FitCircle: {
            const QVector3D nrm = circle.normal.normalized();
            const QVector3D d = q - circle.centre;
            const float a = QVector3D::dotProduct(d, nrm);
            const float radial = (d - a * nrm).length() - circle.radius;
            r = std::sqrt(a * a + radial * radial);
            break;
        }
        }
        out[i] = r;
    }
}

void FitDialog::autoReject()
{
    if (residuals.isEmpty()) return;
    double sumSq = 0.0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < residuals.size(); ++i) {
        if (excluded[i] != 0) continue;
        sumSq += double(residuals[i]) * double(residuals[i]);
        ++count;
    }
    if (count == 0) return;
    const double rms = std::sqrt(sumSq / double(count));
    if (!(rms > 0.0)) return;
    const double limit = 3.0 * rms;
    for (qsizetype i = 0; i < residuals.size(); ++i)
        if (excluded[i] == 0 && double(residuals[i]) > limit) excluded[i] = 1;
    refit();
}

void FitDialog::resetExclusions()
{
    excluded.fill(0);
    refit();
}

void FitDialog::excludeAboveLimit()
{
    const double limit = limitSpin->value();
    if (!(limit > 0.0)) return;
    for (qsizetype i = 0; i < residuals.size(); ++i)
        if (excluded[i] == 0 && double(residuals[i]) > limit) excluded[i] = 1;
    refit();
}

void FitDialog::onItemChanged(QTableWidgetItem* item)
{
    if (rebuilding || item == nullptr || item->column() != 0) return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || index >= excluded.size()) return;
    excluded[index] = item->checkState() == Qt::Checked ? 0 : 1;
    updateSummary();
}

void FitDialog::onLimitChanged()
{
    if (!withinLimitCheck->isChecked()) return;
    rebuildTable();
    updateSummary();
}

void FitDialog::onWithinLimitToggled()
{
    rebuildTable();
    updateSummary();
}

void FitDialog::rebuildTable()
{
    rebuilding = true;
    table->setSortingEnabled(false);
    table->setRowCount(0);

    const double limit = limitSpin->value();
    const bool filter = withinLimitCheck->isChecked() && limit > 0.0;
    std::vector<int> rows;
    rows.reserve(std::size_t(residuals.size()));
    for (int i = 0; i < int(residuals.size()); ++i)
        if (!filter || double(residuals[i]) <= limit) rows.push_back(i);
    qualifyingRows = int(rows.size());
    shownRows = std::min(kMaxRows, qualifyingRows);
    const auto worstFirst = [this](int a, int b) {
        if (residuals[a] != residuals[b]) return residuals[a] > residuals[b];
        return a < b;
    };
    std::partial_sort(rows.begin(), rows.begin() + shownRows, rows.end(), worstFirst);

    table->setRowCount(shownRows);
    const float* p = points.positions.constData();
    for (int row = 0; row < shownRows; ++row) {
        const int i = rows[std::size_t(row)];
        auto* use = new QTableWidgetItem();
        use->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        use->setCheckState(excluded[i] == 0 ? Qt::Checked : Qt::Unchecked);
        use->setData(Qt::UserRole, i);
        table->setItem(row, 0, use);
        table->setItem(row, 1, new NumItem(QString::number(i), double(i)));
        const double dev = residuals[i];
        table->setItem(row, 2, new NumItem(QString::number(dev, 'f', 4), dev));
        for (int axis = 0; axis < 3; ++axis) {
            const double v = double(p[3 * std::size_t(i) + std::size_t(axis)]) + originOffset[std::size_t(axis)];
            table->setItem(row, 3 + axis, new NumItem(QString::number(v, 'f', 3), v));
        }
    }
    table->resizeColumnsToContents();
    table->setSortingEnabled(true);
    rebuilding = false;
}

QString FitDialog::modelText() const
{
    const auto f = [](float v, int decimals) { return QString::number(double(v), 'f', decimals); };
    const auto v3 = [&f](const QVector3D& v, int decimals) {
        return QStringList{f(v.x(), decimals), f(v.y(), decimals), f(v.z(), decimals)};
    };
    // Positions in the user's coordinates; directions need no offset.
    const auto at = [this](const QVector3D& v, int decimals) {
        QStringList out;
        for (int a = 0; a < 3; ++a)
            out << QString::number(double(v[a]) + originOffset[std::size_t(a)], 'f', decimals);
        return out;
    };
    if (!modelValid()) return QString();
    switch (kind) {
    case FitPlane: {
        const QStringList n = v3(plane.normal, 4), c = at(plane.centroid, 3);
        return tr("normal (%1, %2, %3)  point (%4, %5, %6)").arg(n[0], n[1], n[2], c[0], c[1], c[2]);
    }
    case FitSphere: {
        const QStringList c = at(sphere.centre, 3);
        return tr("center (%1, %2, %3)  radius %4").arg(c[0], c[1], c[2], f(sphere.radius, 4));
    }
    case FitCylinder: {
        const QStringList a = at(cylinder.axisPoint, 3), d = v3(cylinder.axisDirection, 3);
        return tr("axis point (%1, %2, %3)  dir (%4, %5, %6)  radius %7")
            .arg(a[0], a[1], a[2], d[0], d[1], d[2], f(cylinder.radius, 4));
    }
    case FitCircle: {
        const QStringList c = at(circle.centre, 3), n = v3(circle.normal, 3);
        return tr("center (%1, %2, %3)  normal (%4, %5, %6)  radius %7")
            .arg(c[0], c[1], c[2], n[0], n[1], n[2], f(circle.radius, 4));
    }
    }
    return QString();
}

void FitDialog::updateSummary()
{
    const int total = int(points.pointCount());
    const int excludedNow = excludedCount();
    const int included = total - excludedNow;
    double sumSq = 0.0;
    float maxResidual = 0.0f;
    for (qsizetype i = 0; i < residuals.size(); ++i) {
        if (excluded[i] != 0) continue;
        sumSq += double(residuals[i]) * double(residuals[i]);
        maxResidual = std::max(maxResidual, residuals[i]);
    }
    includedRms = included > 0 ? float(std::sqrt(sumSq / double(included))) : 0.0f;
    includedMax = included > 0 ? maxResidual : 0.0f;

    QString kindName;
    switch (kind) {
    case FitPlane: kindName = tr("Plane"); break;
    case FitSphere: kindName = tr("Sphere"); break;
    case FitCylinder: kindName = tr("Cylinder"); break;
    case FitCircle: kindName = tr("Circle"); break;
    }
    const QString note = qualifyingRows > 0
                             ? tr("\nshowing %1 of %2 (worst by |dev|)").arg(shownRows).arg(qualifyingRows)
                             : QString();
    summaryLabel->setText(tr("%1 fit\npoints: %2   included: %3   excluded: %4\nRMS: %5   Max: %6\n%7%8")
                              .arg(kindName, QString::number(total), QString::number(included),
                                   QString::number(excludedNow), QString::number(double(includedRms), 'f', 4),
                                   QString::number(double(includedMax), 'f', 4), modelText(), note));
}
