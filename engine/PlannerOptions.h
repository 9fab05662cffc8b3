#pragma once
// How the engine asks the motion planner to plan: the profile's planner settings, handed to
// the planner's host by PublishPlannerSettings. The engine holds one as a member; the
// settings table fills it.

#include <string>

struct PlannerOptions
{
    bool NurbsOn = true;        // "NURBS": a device plug-in is given spline segments
    bool PlasmaModeOn = false;  // "PlasmaMode"
    bool NoAngleOn = true;      // "NoAngle"
    bool CVFeedOn = false;      // "CVFeedOn": corners are taken at the corner feed
    double CVFeedRate = 1.0;    // "CVFeedRate": that corner feed
    double BlendFactor = 180.0; // "BlendFactor"
    bool CVUseAngle = false;    // "CVUseAngle": blending is limited by the corner angle
    double CVDegrees = 0.0;     // "CVDegrees": that corner angle, degrees
    // Positions pass through the axis formulas. Off at every start and never stored: only the
    // formula dialog switches it on, so a machine never starts up moving by yesterday's formulas.
    bool FormulasOn = false;
    std::string AxisFormula[6] = {"x", "y", "z", "a", "b", "c"}; // "Formula0" .. "Formula5"
};
