// The engine's controls: frames whose class chains hold a control procedure.
//
//   Ctl.h          the framework: CtlDefProc, CtlDefDlgProc, the focus walk, generic senders
//   CtlInstance.h  CtlInstance<T>: one object per frame, handlers chosen by message id
//   CtlLayout.h    Ui::CLayout: children in nested rows and columns
//   CtlUtils.h     press, drag and step trackers
//   CtlText.h      the text label
//   CtlBtn.h       push buttons, check boxes and radio buttons
//   CtlImage.h     image list and image controls
//   CtlScroll.h    the scroll bar
//   CtlView.h      the scrolling view
//   CtlFrameList.h the frame list and the selectable frame list
//   CtlTextBtn.h   the text button, the selectable text and the natural text order
//   CtlSlider.h    the slider and the progress bar
//   CtlPage.h      tabbed pages
//   CtlList.h      the list control
//   CtlDropList.h  the drop list
//   CtlImeCand.h   the input-method candidate and reading windows
//   CtlEdit.h      the edit control
//   CtlTextMl.h    the markup language and the markup text control
//   CtlEditAutoComplete.h  the auto-complete edit
//   Ctl3dModel.h   the drag model and the 3-D model view
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlUtils.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/Ctl3dModel.h"
