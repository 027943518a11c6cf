#pragma once

#include "app/receipts/RecoveryActionsPanel.h"

#include "feature/commands/CommandRequests.h"

#include <QFuture>
#include <QPointer>

#include <functional>
#include <optional>

namespace kelvo {

// The view-local state of a receipt's inspection, recovery preview and confirmation. It lives as
// long as the receipt view and is never saved.
template <typename Record, typename Inspection, typename Plan>
struct RecoveryActionState {
    std::optional<Plan> approved;
    std::optional<Record> approvedSource;
    bool confirming = false;
    std::optional<Plan> recovery;
    bool inspecting = false;
    std::optional<Inspection> inspection;
    std::optional<QString> inspectionError;

    // Inspect and Preview both clear both results first, so the two are never shown together.
    void start()
    {
        inspecting = true;
        inspection.reset();
        recovery.reset();
        inspectionError.reset();
    }
    void askToRecover(const Record& record)
    {
        if (!recovery)
            return;
        approved = recovery;
        approvedSource = record;
        confirming = true;
    }
    void cancel()
    {
        approved.reset();
        approvedSource.reset();
        confirming = false;
    }
    // The approval to execute, taken away; none without one or while a command runs (and then
    // the approval stays).
    std::optional<std::pair<Plan, Record>> takeApproval(bool isMutating)
    {
        confirming = false;
        if (!approved || !approvedSource || isMutating)
            return std::nullopt;
        std::pair<Plan, Record> taken{*approved, *approvedSource};
        approved.reset();
        approvedSource.reset();
        recovery.reset();
        inspection.reset();
        return taken;
    }
    // A new recovery result, of whichever record, returns the view to idle; a running inspection
    // or preview still delivers its answer.
    void recoveryResultChanged()
    {
        recovery.reset();
        inspection.reset();
        approved.reset();
        approvedSource.reset();
        confirming = false;
    }
};

// Drives one receipt's action rows: calls the caller's asynchronous functions, keeps the state and
// shows it in the panel. The receipt view owns it; answers that arrive after the view went away
// are dropped (the work itself is never cancelled).
template <typename Record, typename Inspection, typename Plan>
class RecoveryActions {
public:
    using State = RecoveryActionState<Record, Inspection, Plan>;
    using Inspect = std::function<QFuture<Inspection>(const Record&)>;
    using PlanRecovery = std::function<QFuture<Plan>(const Record&)>;
    using Execute = std::function<void(const Plan&, const Record&)>;

    struct Texts {
        std::function<ReceiptItems(const Plan&)> preview;
        std::function<ReceiptItems(const Inspection&)> inspection;
        std::function<QString(const Plan&)> alertMessage;
    };

    RecoveryActions(RecoveryActionsPanel* panel, Texts texts, std::function<Record()> record)
        : panel_(panel), texts_(std::move(texts)), record_(std::move(record))
    {
        QObject::connect(panel_, &RecoveryActionsPanel::inspectPressed, panel_, [this] {
            if (inspect_)
                run(inspect_(record_()), [this](Inspection value) { state_.inspection = std::move(value); });
        });
        QObject::connect(panel_, &RecoveryActionsPanel::previewPressed, panel_, [this] {
            if (plan_)
                run(plan_(record_()), [this](Plan value) { state_.recovery = std::move(value); });
        });
        QObject::connect(panel_, &RecoveryActionsPanel::recoverPressed, panel_, [this] {
            state_.askToRecover(record_());
            if (state_.confirming)
                panel_->openAlert(texts_.alertMessage(*state_.approved), !isMutating_);
        });
        QObject::connect(panel_, &RecoveryActionsPanel::alertCancelled, panel_, [this] {
            state_.cancel();
            render();
        });
        QObject::connect(panel_, &RecoveryActionsPanel::alertConfirmed, panel_, [this] {
            const auto taken = state_.takeApproval(isMutating_);
            render();
            if (taken && execute_)
                execute_(taken->first, taken->second);
        });
    }

    void setFunctions(Inspect inspect, PlanRecovery plan, Execute execute)
    {
        inspect_ = std::move(inspect);
        plan_ = std::move(plan);
        execute_ = std::move(execute);
    }
    void setMutating(bool isMutating)
    {
        isMutating_ = isMutating;
        render();
    }
    void recoveryResultChanged()
    {
        state_.recoveryResultChanged();
        panel_->closeAlert();
        render();
    }
    const State& state() const { return state_; }
    void render()
    {
        panel_->render(state_.inspecting, isMutating_,
                       state_.recovery ? std::optional(texts_.preview(*state_.recovery)) : std::nullopt,
                       state_.inspectionError,
                       state_.inspection ? std::optional(texts_.inspection(*state_.inspection)) : std::nullopt);
        if (state_.confirming)
            panel_->updateAlert(state_.approved ? std::optional(texts_.alertMessage(*state_.approved)) : std::nullopt,
                                !isMutating_);
    }

private:
    template <typename T, typename Store> void run(QFuture<T> future, Store store)
    {
        state_.start();
        render();
        future.then(panel_, [this, store](QFuture<T> done) {
            try {
                store(done.result());
            } catch (...) {
                state_.inspectionError = userMessage(std::current_exception());
            }
            state_.inspecting = false;
            render();
        });
    }

    RecoveryActionsPanel* panel_;
    Texts texts_;
    std::function<Record()> record_;
    Inspect inspect_;
    PlanRecovery plan_;
    Execute execute_;
    bool isMutating_ = false;
    State state_;
};

} // namespace kelvo
